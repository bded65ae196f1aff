// Tessor2ActionType: the kind of a finished session request, as reported with its result.
//
// The short-token request and the short-token login report the same type (GetStoken == StokenLogin);
// a receiver that must tell them apart compares the action with the one it started. Values 4 to 7
// are not used.
#pragma once

#include <cstdint>

enum class Tessor2ActionType : int32_t
{
  Login = 1,
  BasicUserinfo = 2,
  PurchCount = 3,
  CheckVersion = 8,
  GetTsp = 9,
  GetTspVersion = 10,
  Purchase = 11,
  RenewToken = 12,
  ItemInfo = 13,
  MultiItemInfo = 14,
  MultiPurchCount = 15,
  Userinfo = 16,
  OpenItemPage = 17,
  TokenLogin = 18,
  Activate = 19,
  LoggedUrl = 20,
  PsnLogin = 21,
  GetStoken = 22,
  StokenLogin = 22,
  TwoStepLogin = 23,
  TagUser = 24,
  TencentLogin = 25,
  GetVersion = 26,
  SteamLogin = 27,
  TencentBuyGold = 28,
  TencentPaymentConf = 29,
  SteamLinkToken = 30,
  DmmLogin = 31,
  CheckNewerTsp = 32,
  GetTwoStepCode = 33,
};
