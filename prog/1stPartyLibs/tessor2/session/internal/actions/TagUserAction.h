// TsSession::TagUserAction: adds tags to the logged-in user's account.
//
// POSTs the session's "token" and the tags as "tags[0]", "tags[1]", ... in sorted order to the tag
// address (failback path "/tag.php"). An answer "OK" replaces the session's tag text with its "tags"
// (empty when missing); other answers leave it as it was.
#pragma once

#include "tessor2/session/internal/actions/AuthFailbackAction.h"

class TsSession::TagUserAction final : public AuthFailbackAction
{
public:
  using AuthFailbackAction::AuthFailbackAction;

  // Takes TsTagArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
