// The request kinds of a session: one slot each in the session's action table, the action type
// reported to callbacks, whether the kind needs a logged-in session, and the one place that makes
// the kind's action object.
//
// Adding a kind: write its action class (a header in internal/actions/, a source in actions/; a few
// closely related kinds may share them),
// declare it in TsSession, and put its maker into the row of tsSessionKinds.cpp.
#pragma once

#include "tessor2/session/Tessor2ActionType.h"
#include "tessor2/session/internal/TsSession.h"

// Slot numbers of the session's action table.
enum class TsSessionKind : int
{
  Login = 0,
  BasicUserinfo = 1,
  PurchCount = 2,
  CheckVersion = 3,
  GetTsp = 4,
  GetTspVersion = 5,
  Purchase = 6,
  RenewToken = 7,
  ItemInfo = 8,
  MultiItemInfo = 9,
  MultiPurchCount = 10,
  Userinfo = 11,
  OpenItemPage = 12,
  TokenLogin = 13,
  Activate = 14,
  LoggedUrl = 15,
  PsnLogin = 16,
  GetStoken = 17,
  StokenLogin = 18,
  TwoStepLogin = 19,
  TagUser = 20,
  TencentLogin = 21,
  GetVersion = 22,
  SteamLogin = 23,
  TencentBuyGold = 24,
  TencentPaymentConf = 25,
  SteamLinkToken = 26,
  DmmLogin = 27,
  CheckNewerTsp = 28,
  GetTwoStepCode = 29,
};

constexpr int TS_SESSION_KIND_COUNT = 30;

struct TsSessionKindInfo
{
  Tessor2ActionType type;
  bool needsLogin;
  // Makes a new action of the kind (null when it cannot be allocated); null for a kind this
  // library does not provide.
  TsSession::AsyncAction *(*make)(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);
};

const TsSessionKindInfo &tsSessionKindInfo(TsSessionKind kind);
