// The operations' own work before a request starts: argument checks (refused with WRONG_PARAMETER,
// nothing sent), null records, and the installed-manifest check of the version operations.
#include "sessionFixture.h"

#include "support/net/TestTempDir.h"
#include "tessor2/base/tsFolder.h"

#include <functional>

namespace
{
using R = Tessor2Result;
using Op = std::pair<const char *, std::function<R()>>;
} // namespace

// The session has not logged in, yet login-only operations such as basicUserinfo and purchCount
// must answer WRONG_PARAMETER here, not NOT_LOGGED_IN: arguments are checked before the login. A
// refusal must also leave no trace, so the cases share their out variables and one async record,
// which are looked at once, after the loop.
TEST_F(SessionTest, refusedArgumentsSendNothing)
{
  ITessor2UserProc *user = session->getUserProc();
  ITessor2ItemProc *items = session->getItemProc();
  RecordingSessionCallback cb;
  // One record serves the async cases whose bad argument is elsewhere. A refused start must not
  // store an action in it, so it needs no reset between cases.
  Tessor2AsyncCall call{&cb};
  // The null record for the Async forms. They hand back their action through the record, so a
  // start without one is refused even when the other arguments are good, as in tagUserAsync("t",
  // none).
  Tessor2AsyncCall *none = nullptr;
  // The out pointers start null and the count at 0, so an operation that stores something before
  // it refuses is caught after the loop.
  ITessor2String *str = nullptr;
  ITessor2UserInfo *info = nullptr;
  ITessor2ItemInfo *item = nullptr;
  ITessor2ItemsInfo *itemList = nullptr;
  ITessor2ItemPurchases *purchases = nullptr;
  ITessor2Binary *bin = nullptr;
  int32_t count = 0;
  // Starts false, so a refused version check that sets it to true shows; the manifest test below
  // starts from true and catches the opposite write.
  bool differs = false;
  float rate = 0;
  // The steam cases pass this with length 6, the characters without the terminating zero. Pointer
  // and length are tried apart: a good pointer with length 0 is refused, and so is a null pointer
  // with length 6.
  const char ticket[] = "ticket";
  const char *ok[] = {"a", "b"};
  // The bad entry is the second of two, so a check that looked at the first tag or guid alone
  // would let these lists through. With count 2 the operation has to walk to index 1 to refuse.
  const char *withEmpty[] = {"a", ""};
  const char *withNull[] = {"a", nullptr};
  const std::string pw = SessionLog::secret("password");
  const char *p = pw.c_str();

  // Each entry pairs the name shown on failure with a call that runs later, in the loop; the
  // lambdas capture by reference, so the locals above must outlive the table. A project names a
  // file inside the folder (game gives game.tsp), so "../p" and "..", which could lead out of it,
  // count as wrong parameters. Zero amounts are refused as well, as in tencentBuyGold(0) and the
  // list calls with count 0.
  const Op ops[] = {
      // ITessor2Session
      {"login null login", [&] { return session->login(nullptr, p, false); }},
      {"login empty password", [&] { return session->login("u", "", true); }},
      {"loginAsync null record", [&] { return session->loginAsync("u", p, false, none); }},
      {"loginAsync empty login", [&] { return session->loginAsync("", p, false, &call); }},
      {"getTwoStepCode null out", [&] { return session->getTwoStepCode(nullptr); }},
      {"twoStepLogin empty code", [&] { return session->twoStepLogin("u", p, "", false); }},
      {"twoStepLoginAsync null record", [&] { return session->twoStepLoginAsync("u", p, "1", false, none); }},
      {"psnLogin null code", [&] { return session->psnLogin(nullptr, "t", 1, "en"); }},
      {"psnLogin empty title", [&] { return session->psnLogin("c", "", 1, nullptr); }},
      {"psnLoginAsync null record", [&] { return session->psnLoginAsync("c", "t", 1, nullptr, none); }},
      {"steamLogin null ticket", [&] { return session->steamLogin(true, nullptr, 6, 1, "n", "en"); }},
      {"steamLogin empty ticket", [&] { return session->steamLogin(true, ticket, 0, 1, "n", "en"); }},
      {"steamLogin empty nick", [&] { return session->steamLogin(false, ticket, 6, 1, "", "en"); }},
      {"steamLogin null lang", [&] { return session->steamLogin(false, ticket, 6, 1, "n", nullptr); }},
      {"steamLoginAsync null record",
       [&] { return session->steamLoginAsync(false, ticket, 6, 1, "n", "en", none); }},
      {"dmmLogin empty id", [&] { return session->dmmLogin(false, "", p, "app"); }},
      {"dmmLoginAsync null token",
       [&] { return session->dmmLoginAsync(false, "id", nullptr, "app", &call); }},
      {"dmmLoginAsync empty app", [&] { return session->dmmLoginAsync(false, "id", p, "", none); }},
      {"tokenLogin null", [&] { return session->tokenLogin(nullptr); }},
      {"tokenLogin empty", [&] { return session->tokenLogin(""); }},
      {"tokenLoginAsync null record", [&] { return session->tokenLoginAsync(p, none); }},
      {"stokenLogin empty", [&] { return session->stokenLogin(""); }},
      {"stokenLoginAsync null record", [&] { return session->stokenLoginAsync(p, none); }},
      {"steamLinkToken null out", [&] { return session->steamLinkToken(ticket, 6, 1, nullptr); }},
      {"steamLinkToken null ticket with length",
       [&] { return session->steamLinkToken(nullptr, 6, 1, &str); }},
      {"steamLinkTokenAsync null record", [&] { return session->steamLinkTokenAsync(ticket, 6, 1, none); }},
      {"getLoggedUrl empty url", [&] { return session->getLoggedUrl("", &str, nullptr); }},
      {"getLoggedUrl null out", [&] { return session->getLoggedUrl("https://x.invalid", nullptr, nullptr); }},
      {"getLoggedUrlAsync null record",
       [&] { return session->getLoggedUrlAsync("https://x.invalid", none, ""); }},
      {"requestStoken null out", [&] { return session->requestStoken(nullptr); }},
      {"requestStokenAsync null record", [&] { return session->requestStokenAsync(none); }},
      // ITessor2UserProc
      {"basicUserinfo null out", [&] { return user->basicUserinfo(nullptr); }},
      {"basicUserinfoAsync null record", [&] { return user->basicUserinfoAsync(none); }},
      {"userinfo null out", [&] { return user->userinfo(nullptr); }},
      {"userinfoAsync null record", [&] { return user->userinfoAsync(none); }},
      {"tagUser empty", [&] { return user->tagUser(""); }},
      {"tagUserAsync null record", [&] { return user->tagUserAsync("t", none); }},
      {"tagUserMulti null array", [&] { return user->tagUserMulti(nullptr, 2); }},
      {"tagUserMulti count 0", [&] { return user->tagUserMulti(ok, 0); }},
      {"tagUserMulti empty tag", [&] { return user->tagUserMulti(withEmpty, 2); }},
      {"tagUserMultiAsync null tag", [&] { return user->tagUserMultiAsync(withNull, 2, &call); }},
      {"tagUserMultiAsync null record", [&] { return user->tagUserMultiAsync(ok, 2, none); }},
      // ITessor2ItemProc
      {"purchCount empty guid", [&] { return items->purchCount("", &count); }},
      {"purchCount null out", [&] { return items->purchCount("g", nullptr); }},
      {"purchCountAsync null record", [&] { return items->purchCountAsync("g", none); }},
      {"multiPurchCount null out", [&] { return items->multiPurchCount(ok, 2, nullptr); }},
      {"multiPurchCount empty guid", [&] { return items->multiPurchCount(withEmpty, 2, &purchases); }},
      {"multiPurchCountAsync count 0", [&] { return items->multiPurchCountAsync(ok, 0, &call); }},
      {"purchase null guid", [&] { return items->purchase(nullptr, 1); }},
      {"purchaseAsync null record", [&] { return items->purchaseAsync("g", 1, none); }},
      {"activate empty", [&] { return items->activate(""); }},
      {"activateAsync null record", [&] { return items->activateAsync("c", none); }},
      {"itemInfo null out", [&] { return items->itemInfo("g", nullptr); }},
      {"itemInfo empty guid", [&] { return items->itemInfo("", &item); }},
      {"itemInfoAsync null record", [&] { return items->itemInfoAsync("g", none); }},
      {"openItemPage empty", [&] { return items->openItemPage(""); }},
      {"openItemPageAsync null record", [&] { return items->openItemPageAsync("g", none); }},
      {"multiItemInfo null array", [&] { return items->multiItemInfo(nullptr, 1, &itemList); }},
      {"multiItemInfoAsync null record", [&] { return items->multiItemInfoAsync(ok, 2, none); }},
      {"checkVersionAsync empty folder", [&] { return items->checkVersionAsync("", "p", &call); }},
      {"checkVersionAsync null record", [&] { return items->checkVersionAsync("/f", "p", none); }},
      {"checkVersion null out", [&] { return items->checkVersion("/f", "p", nullptr); }},
      {"checkVersion empty project", [&] { return items->checkVersion("/f", "", &differs); }},
      {"checkVersion project with a path", [&] { return items->checkVersion("/f", "../p", &differs); }},
      {"checkVersion project dot-dot", [&] { return items->checkVersion("/f", "..", &differs); }},
      {"checkVersionTag empty tag", [&] { return items->checkVersionTag("/f", "p", "", &differs); }},
      {"checkVersionTagAsync null tag",
       [&] { return items->checkVersionTagAsync("/f", "p", nullptr, &call); }},
      {"getTspVersion null out", [&] { return items->getTspVersion("/f", "p", nullptr); }},
      {"getTspVersionAsync null folder", [&] { return items->getTspVersionAsync(nullptr, "p", &call); }},
      {"getTsp null out", [&] { return items->getTsp("p", nullptr); }},
      {"getTspAsync empty project", [&] { return items->getTspAsync("", &call); }},
      {"getTspAsync null record", [&] { return items->getTspAsync("p", none); }},
      {"getTspTag empty tag", [&] { return items->getTspTag("p", "", &bin); }},
      {"getTspTagAsync null record", [&] { return items->getTspTagAsync("p", "t", none); }},
      {"checkNewerTsp null out", [&] { return items->checkNewerTsp("/f", "p", nullptr, nullptr); }},
      {"checkNewerTspAsync empty folder", [&] { return items->checkNewerTspAsync("", "p", "t", none); }},
      {"checkNewerTspAsync absolute project",
       [&] { return items->checkNewerTspAsync("/f", "/etc/p", "", none); }},
      {"getVersion null out", [&] { return items->getVersion("p", nullptr, nullptr); }},
      {"getVersionAsync empty project", [&] { return items->getVersionAsync("", "t", &call); }},
      {"getVersionAsync null record", [&] { return items->getVersionAsync("p", nullptr, none); }},
      {"tencentBuyGold 0", [&] { return items->tencentBuyGold(0); }},
      {"tencentBuyGoldAsync null record", [&] { return items->tencentBuyGoldAsync(5, none); }},
      {"tencentPaymentConf null out", [&] { return items->tencentPaymentConf(nullptr); }},
      {"tencentPaymentConfAsync null record", [&] { return items->tencentPaymentConfAsync(none); }},
  };
  // EXPECT, not ASSERT, so one wrong answer does not hide the cases after it. The async forms are
  // judged by their return value too: a refusal is reported there and not through the callback.
  for (const auto &[name, op] : ops) EXPECT_EQ(op(), R::WRONG_PARAMETER) << name;
  EXPECT_EQ(call.action, nullptr);
  EXPECT_TRUE(cb.completions().empty());
  // The casts give the six pointers one type, which the braced list needs to deduce its element
  // type.
  for (void *out : {static_cast<void *>(str), static_cast<void *>(info), static_cast<void *>(item),
                    static_cast<void *>(itemList), static_cast<void *>(purchases), static_cast<void *>(bin)})
    EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(differs);
  EXPECT_EQ(rate, 0);
  // The return codes alone could not show this: an operation might send first and refuse
  // afterwards.
  EXPECT_EQ(requestCount(), 0u);
}

// The folder has no game.tsp at first and the arguments are well formed, so the calls pass the
// argument checks and stop at the manifest. No login is made either: the answer is NOT_FOUND and
// not NOT_LOGGED_IN, so a missing manifest is told without one.
TEST_F(SessionTest, versionChecksNeedTheInstalledManifest)
{
  TestTempDir dir;
  ITessor2ItemProc *items = session->getItemProc();
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  // Starts true so that a check which fails but still writes "no difference" is caught; after
  // NOT_FOUND a caller must not read an answer out of it.
  bool differs = true;
  ITessor2Binary *bin = nullptr;
  // The Async forms stand beside the synchronous ones because they look for the manifest before
  // they start: they return NOT_FOUND directly instead of OK with a failing callback later.
  const Op ops[] = {
      {"checkVersion", [&] { return items->checkVersion(dir.path().c_str(), "game", &differs); }},
      {"checkVersionAsync", [&] { return items->checkVersionAsync(dir.path().c_str(), "game", &call); }},
      {"checkVersionTag",
       [&] { return items->checkVersionTag(dir.path().c_str(), "game", "dev", &differs); }},
      {"checkVersionTagAsync",
       [&] { return items->checkVersionTagAsync(dir.path().c_str(), "game", "t", &call); }},
      {"getTspVersion", [&] { return items->getTspVersion(dir.path().c_str(), "game", &bin); }},
      {"getTspVersionAsync", [&] { return items->getTspVersionAsync(dir.path().c_str(), "game", &call); }},
  };
  for (const auto &[name, op] : ops) EXPECT_EQ(op(), R::NOT_FOUND) << name;
  // A folder of the manifest's name is no manifest.
  ASSERT_TRUE(tsMakeFolder(dir.file("game.tsp")));
  // Something now exists at the manifest's path, so a check for mere existence would pass and the
  // operation would go on to compare versions. It has to ask for a file.
  EXPECT_EQ(items->checkVersion(dir.path().c_str(), "game", &differs), R::NOT_FOUND);
  EXPECT_TRUE(differs);
  EXPECT_EQ(bin, nullptr);
  // The three Async calls share cb; a callback on top of the returned error would report the same
  // failure twice.
  EXPECT_TRUE(cb.completions().empty());
  EXPECT_EQ(requestCount(), 0u);
}
