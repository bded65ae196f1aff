// The operations of ITessor2ItemProc.
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/tsSessionArgs.h"
#include "tessor2/session/internal/tsSessionKinds.h"

using K = TsSessionKind;
using R = Tessor2Result;

namespace
{
// The arguments of the version kinds, after the caller's required arguments were checked: the
// installed manifest (tsTspPath), which must exist when manifestRequired. The project names a
// file inside the folder, so a name that could lead out of it is refused.
R packageArgs(const char *folder, const char *project, const char *tag, bool manifestRequired,
              TsPackageArgs &out)
{
  // Tested before the path is made, so a refused name is not joined to the folder and the caller
  // gets WRONG_PARAMETER rather than NOT_FOUND.
  if (!tsPathIsConfined(project)) return R::WRONG_PARAMETER;
  std::string path = tsTspPath(folder, project);
  // A folder standing at the manifest's path counts as no manifest and gives NOT_FOUND too. With
  // manifestRequired false neither test runs, and the path goes into the arguments whether or not
  // a file is there.
  if (manifestRequired && (!tsPathExists(path) || tsIsFolder(path))) return R::NOT_FOUND;
  // The only write to out: after either refusal above, the caller's arguments are still as it made
  // them.
  out = {std::move(path), project, tsOptional(tag)};
  return R::OK;
}

// The arguments of the manifest and version queries, which need no installed manifest.
TsPackageArgs queryArgs(const char *project, const char *tag)
{
  // The first field is the manifest path that packageArgs would fill; these queries have none to
  // give.
  return {std::string(), project, tsOptional(tag)};
}
} // namespace

// Synchronous: with a null record, start waits for the action and moves its object into the
// holder. *count is written only on OK with an object present, so a caller that had 7 in it still
// has 7 after BUSY or NOT_LOGGED_IN.
Tessor2Result TsSession::purchCount(const char *guid, int32_t *count)
{
  // Arguments are checked before start, so a refused call creates no action and does not occupy
  // the kind's slot.
  if (!tsRequired(guid) || !count) return R::WRONG_PARAMETER;
  TsResultObject object;
  const R result = start(K::PurchCount, nullptr, TsItemArgs{token(), guid}, &object);
  // The object is a count cell, freed with the holder.
  if (result == R::OK && object.get()) *count = *static_cast<const int32_t *>(object.get());
  return result;
}

// Uses the same slot as purchCount: while one of the two is unfinished, a second call of either
// form gets BUSY. A null call is refused by startAsync.
Tessor2Result TsSession::purchCountAsync(const char *guid, Tessor2AsyncCall *call)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return startAsync(K::PurchCount, call, TsItemArgs{token(), guid});
}

// tsRequiredSet both checks the list and fills args.guids, so it has to run before the arguments
// are handed on. This kind has its own slot, apart from PurchCount, so a single count and a list
// count can be under way together.
Tessor2Result TsSession::multiPurchCount(const char *const *guids, uint32_t count,
                                         ITessor2ItemPurchases **purchases)
{
  TsItemsArgs args;
  if (!tsRequiredSet(guids, count, args.guids) || !purchases) return R::WRONG_PARAMETER;
  args.token = token();
  return startForObject(K::MultiPurchCount, args, purchases);
}

// The purchases come with the finished action, so there is no output pointer to check here; the
// record is checked by startAsync.
Tessor2Result TsSession::multiPurchCountAsync(const char *const *guids, uint32_t count,
                                              Tessor2AsyncCall *call)
{
  TsItemsArgs args;
  if (!tsRequiredSet(guids, count, args.guids)) return R::WRONG_PARAMETER;
  args.token = token();
  return startAsync(K::MultiPurchCount, call, args);
}

// No holder is passed to start, so the caller learns the outcome from the result code alone, and
// an object the action may have made is released with it. The call blocks until the action has
// finished.
Tessor2Result TsSession::purchase(const char *guid, int payMethod)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return start(K::Purchase, nullptr, TsItemArgs{token(), guid, payMethod});
}

// OK means that the action was created and its request built, not that the purchase went through;
// that outcome belongs to the action left in the record.
Tessor2Result TsSession::purchaseAsync(const char *guid, int payMethod, Tessor2AsyncCall *call)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return startAsync(K::Purchase, call, TsItemArgs{token(), guid, payMethod});
}

// Has a slot of its own, so an activation does not make a running purchase BUSY, nor the other way
// round.
Tessor2Result TsSession::activate(const char *code)
{
  if (!tsRequired(code)) return R::WRONG_PARAMETER;
  return start(K::Activate, nullptr, TsActivateArgs{token(), code});
}

Tessor2Result TsSession::activateAsync(const char *code, Tessor2AsyncCall *call)
{
  if (!tsRequired(code)) return R::WRONG_PARAMETER;
  return startAsync(K::Activate, call, TsActivateArgs{token(), code});
}

// The single-item form: it goes through the ItemInfo slot, while multiItemInfo uses another, so
// the two do not block each other.
Tessor2Result TsSession::itemInfo(const char *guid, ITessor2ItemInfo **info)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return startForObject(K::ItemInfo, TsItemArgs{token(), guid}, info);
}

Tessor2Result TsSession::itemInfoAsync(const char *guid, Tessor2AsyncCall *call)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return startAsync(K::ItemInfo, call, TsItemArgs{token(), guid});
}

// Waits like the other synchronous calls and returns only the action's result, since no holder is
// given for an object.
Tessor2Result TsSession::openItemPage(const char *guid)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return start(K::OpenItemPage, nullptr, TsItemArgs{token(), guid});
}

Tessor2Result TsSession::openItemPageAsync(const char *guid, Tessor2AsyncCall *call)
{
  if (!tsRequired(guid)) return R::WRONG_PARAMETER;
  return startAsync(K::OpenItemPage, call, TsItemArgs{token(), guid});
}

// Nothing is started unless both the list and the output pointer pass. The session's token is
// added only after that, since tsRequiredSet fills just the guids.
Tessor2Result TsSession::multiItemInfo(const char *const *guids, uint32_t count, ITessor2ItemsInfo **items)
{
  TsItemsArgs args;
  if (!tsRequiredSet(guids, count, args.guids) || !items) return R::WRONG_PARAMETER;
  args.token = token();
  return startForObject(K::MultiItemInfo, args, items);
}

Tessor2Result TsSession::multiItemInfoAsync(const char *const *guids, uint32_t count, Tessor2AsyncCall *call)
{
  TsItemsArgs args;
  if (!tsRequiredSet(guids, count, args.guids)) return R::WRONG_PARAMETER;
  args.token = token();
  return startAsync(K::MultiItemInfo, call, args);
}

// Compares against an installed package, so the manifest must exist: a missing one gives NOT_FOUND
// at once, without an action being created.
Tessor2Result TsSession::checkVersionAsync(const char *folder, const char *project, Tessor2AsyncCall *call)
{
  // The record is tested here because this method calls start directly, and start would take a
  // null one as an order to wait.
  if (!tsRequired(folder) || !tsRequired(project) || !call) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  // The code from packageArgs is returned as it is, which lets the caller tell a refused project
  // name (WRONG_PARAMETER) from a missing manifest (NOT_FOUND).
  if (R r = packageArgs(folder, project, nullptr, true, args); r != R::OK) return r;
  return start(K::CheckVersion, call, args);
}

// Makes the same arguments as the asynchronous form and leaves the waiting and the reading of the
// answer to checkVersionWait.
Tessor2Result TsSession::checkVersion(const char *folder, const char *project, bool *differs)
{
  if (!tsRequired(folder) || !tsRequired(project) || !differs) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, nullptr, true, args); r != R::OK) return r;
  return checkVersionWait(args, differs);
}

// The tag travels in the arguments only. The kind is the same as for checkVersionAsync, so a
// tagged and an untagged check share one slot and cannot run at the same time.
Tessor2Result TsSession::checkVersionTagAsync(const char *folder, const char *project, const char *tag,
                                              Tessor2AsyncCall *call)
{
  if (!tsRequired(folder) || !tsRequired(project) || !tsRequired(tag) || !call) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, tag, true, args); r != R::OK) return r;
  return start(K::CheckVersion, call, args);
}

// Here the tag is required, unlike in checkNewerTsp and getVersion, where it may be left out.
Tessor2Result TsSession::checkVersionTag(const char *folder, const char *project, const char *tag,
                                         bool *differs)
{
  if (!tsRequired(folder) || !tsRequired(project) || !tsRequired(tag) || !differs) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, tag, true, args); r != R::OK) return r;
  return checkVersionWait(args, differs);
}

// Shared end of both synchronous checks, which have already tested differs. On OK the answer is
// always written: an object gives true, no object gives false. On any other result *differs keeps
// its old value, so callers must look at the result first.
Tessor2Result TsSession::checkVersionWait(const TsPackageArgs &args, bool *differs)
{
  TsResultObject object;
  const R result = start(K::CheckVersion, nullptr, args, &object);
  // The object only marks a difference.
  if (result == R::OK) *differs = object.get() != nullptr;
  return result;
}

// The version is asked for an installed package, hence the required manifest; call is tested
// because a null one would make start wait.
Tessor2Result TsSession::getTspVersionAsync(const char *folder, const char *project, Tessor2AsyncCall *call)
{
  if (!tsRequired(folder) || !tsRequired(project) || !call) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, nullptr, true, args); r != R::OK) return r;
  return start(K::GetTspVersion, call, args);
}

// The output pointer is tested before packageArgs, so a bad call returns WRONG_PARAMETER even when
// the manifest is missing as well.
Tessor2Result TsSession::getTspVersion(const char *folder, const char *project, ITessor2Binary **version)
{
  if (!tsRequired(folder) || !tsRequired(project) || !version) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, nullptr, true, args); r != R::OK) return r;
  return startForObject(K::GetTspVersion, args, version);
}

// Needs no folder, as nothing installed is consulted. The null tag goes through tsOptional in
// queryArgs.
Tessor2Result TsSession::getTspAsync(const char *project, Tessor2AsyncCall *call)
{
  if (!tsRequired(project)) return R::WRONG_PARAMETER;
  return startAsync(K::GetTsp, call, queryArgs(project, nullptr));
}

Tessor2Result TsSession::getTsp(const char *project, ITessor2Binary **tsp)
{
  if (!tsRequired(project)) return R::WRONG_PARAMETER;
  return startForObject(K::GetTsp, queryArgs(project, nullptr), tsp);
}

// Differs from getTspAsync only in insisting on a tag; both use the GetTsp slot, so one gets BUSY
// while the other is unfinished.
Tessor2Result TsSession::getTspTagAsync(const char *project, const char *tag, Tessor2AsyncCall *call)
{
  if (!tsRequired(project) || !tsRequired(tag)) return R::WRONG_PARAMETER;
  return startAsync(K::GetTsp, call, queryArgs(project, tag));
}

Tessor2Result TsSession::getTspTag(const char *project, const char *tag, ITessor2Binary **tsp)
{
  if (!tsRequired(project) || !tsRequired(tag)) return R::WRONG_PARAMETER;
  return startForObject(K::GetTsp, queryArgs(project, tag), tsp);
}

// The manifest may be missing and the tag may be left out, so this also serves a project that is
// not installed yet. If call is null the method waits and returns the result code, but no holder
// is passed, so an object that the action made is released with it. Use checkNewerTsp to receive
// the object.
Tessor2Result TsSession::checkNewerTspAsync(const char *folder, const char *project, const char *tag,
                                            Tessor2AsyncCall *call)
{
  if (!tsRequired(folder) || !tsRequired(project)) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, tag, false, args); r != R::OK) return r;
  // A null record runs the request synchronously.
  return start(K::CheckNewerTsp, call, args);
}

// Shares its slot with the asynchronous form. packageArgs still refuses a project name that leads
// out of the folder, although it does not look for the manifest here.
Tessor2Result TsSession::checkNewerTsp(const char *folder, const char *project, const char *tag,
                                       ITessor2Binary **tsp)
{
  if (!tsRequired(folder) || !tsRequired(project) || !tsp) return R::WRONG_PARAMETER;
  TsPackageArgs args;
  if (R r = packageArgs(folder, project, tag, false, args); r != R::OK) return r;
  return startForObject(K::CheckNewerTsp, args, tsp);
}

// The tag is not checked, as queryArgs accepts a missing one; tagged and untagged queries
// therefore need no separate methods.
Tessor2Result TsSession::getVersionAsync(const char *project, const char *tag, Tessor2AsyncCall *call)
{
  if (!tsRequired(project)) return R::WRONG_PARAMETER;
  return startAsync(K::GetVersion, call, queryArgs(project, tag));
}

Tessor2Result TsSession::getVersion(const char *project, const char *tag, ITessor2String **version)
{
  if (!tsRequired(project)) return R::WRONG_PARAMETER;
  return startForObject(K::GetVersion, queryArgs(project, tag), version);
}

// A zero amount is refused before an action exists, so it does not occupy the slot.
Tessor2Result TsSession::tencentBuyGoldAsync(int gold, Tessor2AsyncCall *call)
{
  if (gold == 0) return R::WRONG_PARAMETER;
  return startAsync(K::TencentBuyGold, call, TsGoldArgs{token(), gold});
}

Tessor2Result TsSession::tencentBuyGold(int gold)
{
  if (gold == 0) return R::WRONG_PARAMETER;
  return start(K::TencentBuyGold, nullptr, TsGoldArgs{token(), gold});
}

// This request has no arguments, which std::monostate expresses; the only thing to check is the
// record, and startAsync does that.
Tessor2Result TsSession::tencentPaymentConfAsync(Tessor2AsyncCall *call)
{
  return startAsync(K::TencentPaymentConf, call, std::monostate());
}

// Works like purchCount with a float cell: *rate changes only on OK with an object present, so it
// should hold a sensible value before the call.
Tessor2Result TsSession::tencentPaymentConf(float *rate)
{
  if (!rate) return R::WRONG_PARAMETER;
  TsResultObject object;
  const R result = start(K::TencentPaymentConf, nullptr, std::monostate(), &object);
  // The object is a rate cell, freed with the holder.
  if (result == R::OK && object.get()) *rate = *static_cast<const float *>(object.get());
  return result;
}
