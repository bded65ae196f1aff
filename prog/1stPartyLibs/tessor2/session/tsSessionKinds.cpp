#include "tessor2/session/internal/tsSessionKinds.h"

#include "tessor2/session/internal/actions/BasicUserinfoAction.h"
#include "tessor2/session/internal/actions/CheckNewerTspAction.h"
#include "tessor2/session/internal/actions/CheckVersionAction.h"
#include "tessor2/session/internal/actions/GetStokenAction.h"
#include "tessor2/session/internal/actions/GetTspAction.h"
#include "tessor2/session/internal/actions/GetTspVersionAction.h"
#include "tessor2/session/internal/actions/GetTwoStepCodeAction.h"
#include "tessor2/session/internal/actions/GetVersionAction.h"
#include "tessor2/session/internal/actions/LoggedUrlAction.h"
#include "tessor2/session/internal/actions/LoginAction.h"
#include "tessor2/session/internal/actions/RenewTokenAction.h"
#include "tessor2/session/internal/actions/StokenLoginAction.h"
#include "tessor2/session/internal/actions/TagUserAction.h"
#include "tessor2/session/internal/actions/TokenLoginAction.h"
#include "tessor2/session/internal/actions/TwoStepLoginAction.h"
#include "tessor2/session/internal/tsNewOrNull.h"

#include <iterator>

namespace
{
using T = Tessor2ActionType;

template <class A>
TsSession::AsyncAction *makeAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
{
  return tsNewOrNull<A>(session, kind, callback);
}

// One row per kind, in slot order: action type, needs a login, maker.
// clang-format off
constexpr TsSessionKindInfo kKinds[] = {
    {T::Login, false, makeAction<TsSession::LoginAction>},
    {T::BasicUserinfo, true, makeAction<TsSession::BasicUserinfoAction>},
    {T::PurchCount, true, nullptr},
    {T::CheckVersion, false, makeAction<TsSession::CheckVersionAction>},
    {T::GetTsp, false, makeAction<TsSession::GetTspAction>},
    {T::GetTspVersion, false, makeAction<TsSession::GetTspVersionAction>},
    {T::Purchase, true, nullptr},
    {T::RenewToken, true, makeAction<TsSession::RenewTokenAction>},
    {T::ItemInfo, false, nullptr},
    {T::MultiItemInfo, false, nullptr},
    {T::MultiPurchCount, true, nullptr},
    {T::Userinfo, true, makeAction<TsSession::BasicUserinfoAction>},
    {T::OpenItemPage, false, nullptr},
    {T::TokenLogin, false, makeAction<TsSession::TokenLoginAction>},
    {T::Activate, true, nullptr},
    {T::LoggedUrl, true, makeAction<TsSession::LoggedUrlAction>},
    {T::PsnLogin, false, nullptr},
    {T::GetStoken, true, makeAction<TsSession::GetStokenAction>},
    {T::StokenLogin, false, makeAction<TsSession::StokenLoginAction>},
    {T::TwoStepLogin, false, makeAction<TsSession::TwoStepLoginAction>},
    {T::TagUser, true, makeAction<TsSession::TagUserAction>},
    {T::TencentLogin, false, nullptr},
    {T::GetVersion, false, makeAction<TsSession::GetVersionAction>},
    {T::SteamLogin, false, nullptr},
    {T::TencentBuyGold, true, nullptr},
    {T::TencentPaymentConf, false, nullptr},
    {T::SteamLinkToken, true, nullptr},
    {T::DmmLogin, false, nullptr},
    {T::CheckNewerTsp, false, makeAction<TsSession::CheckNewerTspAction>},
    {T::GetTwoStepCode, false, makeAction<TsSession::GetTwoStepCodeAction>},
};
// clang-format on
static_assert(std::size(kKinds) == TS_SESSION_KIND_COUNT);
} // namespace

const TsSessionKindInfo &tsSessionKindInfo(TsSessionKind kind)
{
  return kKinds[static_cast<int>(kind)];
}
