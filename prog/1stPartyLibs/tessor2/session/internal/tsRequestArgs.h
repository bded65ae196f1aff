// The inputs of one session request, as the operations hand them to the request kinds: the
// caller's arguments after the argument checks and conversions (texts copied, optional texts
// empty, tag and guid arrays as sorted sets) plus what the session adds from its own state (the
// login token, its time-outs, the installed manifest's path).
//
// Each request kind reads the record of its own operations:
//   bool build(const TsRequestArgs &args) override {
//     const TsTokenArgs *a = std::get_if<TsTokenArgs>(&args);
//     ...
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

// Login by name and password, or with a two-step code.
struct TsLoginArgs
{
  std::string login;
  std::string password;
  std::string code; // two-step code; empty for the plain login
  bool sendClientId = false;
};

struct TsPsnLoginArgs
{
  std::string code;
  std::string titleId;
  int issuer = 0;
  std::string lang;
  int connectTimeout = 0; // the session's own time-outs, seconds (0: the HTTP client's)
  int totalTimeout = 0;
};

struct TsSteamLoginArgs
{
  std::string token; // the session's token when the caller asked to send it, else empty
  std::vector<uint8_t> ticket;
  int appId = 0;
  std::string nick;
  std::string lang;
};

struct TsDmmLoginArgs
{
  std::string token; // as in TsSteamLoginArgs
  std::string dmmId;
  std::string dmmToken;
  std::string appId;
};

// One token to send: a login token (token login, renewal, short-token request) or a short token
// (short-token login).
struct TsTokenArgs
{
  std::string token;
};

struct TsSteamLinkArgs
{
  std::string token;
  std::vector<uint8_t> ticket;
  int appId = 0;
};

struct TsLoggedUrlArgs
{
  std::string token;
  std::string url;
  std::string baseUrl;
};

struct TsTagArgs
{
  std::string token;
  std::set<std::string> tags;
};

// One store item: purchase count, purchase, item information, item page. The token is empty
// before a login for the item-information kinds.
struct TsItemArgs
{
  std::string token;
  std::string guid;
  int payMethod = 0;
};

struct TsItemsArgs
{
  std::string token;
  std::set<std::string> guids;
};

struct TsActivateArgs
{
  std::string token;
  std::string code;
};

// Package versions and manifests.
struct TsPackageArgs
{
  std::string tspPath; // tsTspPath(folder, project); empty for the kinds that need no installed manifest
  std::string project;
  std::string tag;
};

struct TsGoldArgs
{
  std::string token;
  int gold = 0;
};

using TsRequestArgs = std::variant<std::monostate, TsLoginArgs, TsPsnLoginArgs, TsSteamLoginArgs,
                                   TsDmmLoginArgs, TsTokenArgs, TsSteamLinkArgs, TsLoggedUrlArgs, TsTagArgs,
                                   TsItemArgs, TsItemsArgs, TsActivateArgs, TsPackageArgs, TsGoldArgs>;
