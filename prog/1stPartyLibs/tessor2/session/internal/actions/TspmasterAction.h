// TsSession::TspmasterAction: the base of the manifest kinds, whose file comes through the package
// master.
//
// The request is a package-master fetch (TspmasterGetFile, at most 5 attempts): the master names a
// mirror and the file's MD5, the file is downloaded and checked, and a failed or mismatching
// download asks the master again for another mirror. The verified bytes are the answer: when they
// begin with a plain-text status word ("EMPTY", "FORBIDDEN", ...) that word is the result ("DONE",
// which holds no manifest, is FAIL), else they are handed out as a TsBinary (FAIL when there are
// none). A master answer naming no file, attempts
// used up and transfer failures arrive as transfer errors (FAIL unless the code has a result of its
// own). Cancelling stops the fetch's request in flight and every later one.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

class TsSession::TspmasterAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

protected:
  // Starts the fetch from the master at url with the fields. False when this action has fetched
  // already or the fetch could not start.
  bool fetch(const std::string &url, const TsHttp::Fields &fields);

private:
  bool fetched_ = false; // the build's own flag, read and written on the building thread only
};
