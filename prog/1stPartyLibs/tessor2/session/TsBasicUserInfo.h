// TsBasicUserInfo: a snapshot of the logged-in user, made from the session's login state without
// asking the service. Made with new, freed by release() only; later logins do not change it.
//
//   auto *info = new TsBasicUserInfo(state.userId, state.nick, state.token, state.tags);
#pragma once

#include "tessor2/session/ITessor2Results.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

class TsBasicUserInfo final : public ITessor2UserInfo
{
public:
  // userId is read as a decimal number (leading blanks and a sign accepted, reading stops at the
  // first non-digit, 0 without digits); tags is the comma-separated tag text, whose entries give
  // the tag set and the autopay flags.
  TsBasicUserInfo(std::string_view userId, std::string nick, std::string token, std::string_view tags);

  int64_t getUserId() const override;
  const char *getNick() const override;
  const char *getToken() const override;
  ITessor2Strings *getTags() const override;
  uint32_t getAutopayFlags() const override;
  void release() override;

private:
  ~TsBasicUserInfo() = default;

  int64_t userId_;
  std::string nick_;
  std::string token_;
  std::set<std::string> tags_;
  uint32_t autopayFlags_;
};
