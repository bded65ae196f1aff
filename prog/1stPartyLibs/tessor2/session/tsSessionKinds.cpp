/*
 * Maps each session request kind to its fixed properties and to a function that creates its
 * action. A kind's enum value is its row index in one constant table, so the row order has to
 * follow TsSessionKind exactly. The makers are instances of a single template, which gives them
 * all the same signature and the same null result when memory runs out. A caller looks up the row
 * first, can read the login requirement and action type from it, and then calls its maker with the
 * session, the same kind and the callback.
 */
#include "tessor2/session/internal/tsSessionKinds.h"

#include "tessor2/session/internal/actions/BasicUserinfoAction.h"
#include "tessor2/session/internal/actions/CheckNewerTspAction.h"
#include "tessor2/session/internal/actions/CheckVersionAction.h"
#include "tessor2/session/internal/actions/GetStokenAction.h"
#include "tessor2/session/internal/actions/GetTspAction.h"
#include "tessor2/session/internal/actions/GetTspVersionAction.h"
#include "tessor2/session/internal/actions/GetTwoStepCodeAction.h"
#include "tessor2/session/internal/actions/GetVersionAction.h"
#include "tessor2/session/internal/actions/ItemInfoActions.h"
#include "tessor2/session/internal/actions/LoggedUrlAction.h"
#include "tessor2/session/internal/actions/LoginAction.h"
#include "tessor2/session/internal/actions/OpenItemPageAction.h"
#include "tessor2/session/internal/actions/PlatformLoginActions.h"
#include "tessor2/session/internal/actions/PurchCountActions.h"
#include "tessor2/session/internal/actions/PurchaseActions.h"
#include "tessor2/session/internal/actions/RenewTokenAction.h"
#include "tessor2/session/internal/actions/SteamLinkTokenAction.h"
#include "tessor2/session/internal/actions/StokenLoginAction.h"
#include "tessor2/session/internal/actions/TagUserAction.h"
#include "tessor2/session/internal/actions/TencentLoginAction.h"
#include "tessor2/session/internal/actions/TencentPaymentActions.h"
#include "tessor2/session/internal/actions/TokenLoginAction.h"
#include "tessor2/session/internal/actions/TwoStepLoginAction.h"
#include "tessor2/session/internal/tsNewOrNull.h"

#include <iterator>

namespace
{
using T = Tessor2ActionType;

// Gives every action class the one function type that the table's make field can hold; A has to
// derive from TsSession::AsyncAction for the returned pointer to convert. The kind is passed on to
// the constructor because a class can serve more than one row: BasicUserinfoAction is made for
// both BasicUserinfo and Userinfo.
template <class A>
TsSession::AsyncAction *makeAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
{
  // Null also results when the constructor itself runs out of memory. Any other exception leaving
  // it ends the program, since tsNewOrNull is noexcept.
  return tsNewOrNull<A>(session, kind, callback);
}

// One row per kind, in slot order: action type, needs a login, maker.
// clang-format off
constexpr TsSessionKindInfo kKinds[] = {
    {T::Login, false, makeAction<TsSession::LoginAction>},
    {T::BasicUserinfo, true, makeAction<TsSession::BasicUserinfoAction>},
    {T::PurchCount, true, makeAction<TsSession::PurchCountAction>},
    {T::CheckVersion, false, makeAction<TsSession::CheckVersionAction>},
    {T::GetTsp, false, makeAction<TsSession::GetTspAction>},
    {T::GetTspVersion, false, makeAction<TsSession::GetTspVersionAction>},
    {T::Purchase, true, makeAction<TsSession::PurchaseAction>},
    {T::RenewToken, true, makeAction<TsSession::RenewTokenAction>},
    {T::ItemInfo, false, makeAction<TsSession::ItemInfoAction>},
    {T::MultiItemInfo, false, makeAction<TsSession::MultiItemInfoAction>},
    {T::MultiPurchCount, true, makeAction<TsSession::MultiPurchCountAction>},
    {T::Userinfo, true, makeAction<TsSession::BasicUserinfoAction>},
    {T::OpenItemPage, false, makeAction<TsSession::OpenItemPageAction>},
    {T::TokenLogin, false, makeAction<TsSession::TokenLoginAction>},
    {T::Activate, true, makeAction<TsSession::ActivateAction>},
    {T::LoggedUrl, true, makeAction<TsSession::LoggedUrlAction>},
    {T::PsnLogin, false, makeAction<TsSession::PsnLoginAction>},
    {T::GetStoken, true, makeAction<TsSession::GetStokenAction>},
    {T::StokenLogin, false, makeAction<TsSession::StokenLoginAction>},
    {T::TwoStepLogin, false, makeAction<TsSession::TwoStepLoginAction>},
    {T::TagUser, true, makeAction<TsSession::TagUserAction>},
    {T::TencentLogin, false, makeAction<TsSession::TencentLoginAction>},
    {T::GetVersion, false, makeAction<TsSession::GetVersionAction>},
    {T::SteamLogin, false, makeAction<TsSession::SteamLoginAction>},
    {T::TencentBuyGold, true, makeAction<TsSession::TencentBuyGoldAction>},
    {T::TencentPaymentConf, false, makeAction<TsSession::TencentPaymentConfAction>},
    {T::SteamLinkToken, true, makeAction<TsSession::SteamLinkTokenAction>},
    {T::DmmLogin, false, makeAction<TsSession::DmmLoginAction>},
    {T::CheckNewerTsp, false, makeAction<TsSession::CheckNewerTspAction>},
    {T::GetTwoStepCode, false, makeAction<TsSession::GetTwoStepCodeAction>},
};
// clang-format on
static_assert(std::size(kKinds) == TS_SESSION_KIND_COUNT);
} // namespace

// Returns a reference into the constant table, so it stays valid for the whole run and needs no
// release. For example, PsnLogin is 16 and selects the seventeenth row. The table's size assertion
// catches a missing or surplus row but not two swapped ones, which would give both kinds the wrong
// action.
const TsSessionKindInfo &tsSessionKindInfo(TsSessionKind kind)
{
  // The index is not range-checked: kind must be one of the enumerators, 0 to 29.
  return kKinds[static_cast<int>(kind)];
}
