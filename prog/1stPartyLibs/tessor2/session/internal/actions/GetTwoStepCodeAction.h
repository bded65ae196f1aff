// TsSession::GetTwoStepCodeAction: asks the service to send the two-step code of a pending two-step
// login to the user.
//
// Refused (nothing is sent, the start gives FAIL) unless a login by name and password was answered
// "2STEP" with both ids. Otherwise a GET of "requestId" and "userId" to the two-step code address,
// with 60 seconds for the connect, the whole transfer and the low-speed limit. The answer is a JSON
// object without "status" whose "Message" text is logged and handed out as a TsSessionString; an
// answer without "Message" is FAIL.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

class TsSession::GetTwoStepCodeAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes no arguments: the ids are the session's.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
