#include "tessor2/session/internal/actions/TspmasterAction.h"

#include "tessor2/session/TsBinary.h"
#include "tessor2/session/internal/tsAnswer.h"

namespace
{
// Attempts of one fetch: master requests, each followed by a mirror download.
constexpr unsigned kFetchAttempts = 5;
} // namespace

bool TsSession::TspmasterAction::fetch(const std::string &url, const TsHttp::Fields &fields)
{
  if (fetched_) return false;
  fetched_ = true;
  TspmasterGetFile *f = tsNewOrNull<TspmasterGetFile>(kFetchAttempts, TESSOR2_MAX_TSP_BYTES);
  return f && startFetch(f, url, fields);
}

void TsSession::TspmasterAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  const Tessor2Result code = tsResultFromTextAnswer(tsAnswerText(body), Tessor2Result::UNKNOWN);
  // "DONE" carries no manifest: reported as OK it would leave the caller with success and nothing
  // to use.
  if (code != Tessor2Result::UNKNOWN)
  {
    complete(code == Tessor2Result::OK ? Tessor2Result::FAIL : code);
    return;
  }
  TsBinary *manifest = tsBinaryFromBytes(body);
  complete(manifest ? Tessor2Result::OK : Tessor2Result::FAIL, TsResultObject::owned(manifest));
}
