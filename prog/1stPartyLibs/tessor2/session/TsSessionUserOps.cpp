// The operations of ITessor2UserProc.
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/tsSessionArgs.h"
#include "tessor2/session/internal/tsSessionKinds.h"

using K = TsSessionKind;
using R = Tessor2Result;

// Passes no arguments, not even a token, unlike the tagging calls below. It has a slot apart from
// Userinfo, so both queries can be under way together.
Tessor2Result TsSession::basicUserinfo(ITessor2UserInfo **info)
{
  return startForObject(K::BasicUserinfo, std::monostate(), info);
}

Tessor2Result TsSession::basicUserinfoAsync(Tessor2AsyncCall *call)
{
  return startAsync(K::BasicUserinfo, call, std::monostate());
}

Tessor2Result TsSession::userinfo(ITessor2UserInfo **info)
{
  return startForObject(K::Userinfo, std::monostate(), info);
}

Tessor2Result TsSession::userinfoAsync(Tessor2AsyncCall *call)
{
  return startAsync(K::Userinfo, call, std::monostate());
}

// Wraps the tag as a list of one, so the TagUser action gets the same form of arguments as from
// tagUserMulti.
Tessor2Result TsSession::tagUser(const char *tag)
{
  if (!tsRequired(tag)) return R::WRONG_PARAMETER;
  return start(K::TagUser, nullptr, TsTagArgs{token(), {tag}});
}

Tessor2Result TsSession::tagUserAsync(const char *tag, Tessor2AsyncCall *call)
{
  if (!tsRequired(tag)) return R::WRONG_PARAMETER;
  return startAsync(K::TagUser, call, TsTagArgs{token(), {tag}});
}

// Uses the slot of tagUser as well: a list call during an unfinished single one gets BUSY. Tags
// are checked and collected before the token is added.
Tessor2Result TsSession::tagUserMulti(const char *const *tags, uint32_t count)
{
  TsTagArgs args;
  if (!tsRequiredSet(tags, count, args.tags)) return R::WRONG_PARAMETER;
  args.token = token();
  return start(K::TagUser, nullptr, args);
}

// OK only says that the request was started; the tagging result stays with the action.
Tessor2Result TsSession::tagUserMultiAsync(const char *const *tags, uint32_t count, Tessor2AsyncCall *call)
{
  TsTagArgs args;
  if (!tsRequiredSet(tags, count, args.tags)) return R::WRONG_PARAMETER;
  args.token = token();
  return startAsync(K::TagUser, call, args);
}
