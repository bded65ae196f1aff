/*
 * Fetches the game version for a project and tag and compares the answer with the package at
 * tspPath_, which build() keeps for onDone().
 */
#include "tessor2/session/internal/actions/CheckVersionAction.h"

#include "tessor2/session/internal/tsAnswer.h"

bool TsSession::CheckVersionAction::build(const TsRequestArgs &args)
{
  const TsPackageArgs *a = std::get_if<TsPackageArgs>(&args);
  if (!a) return false;
  tspPath_ = a->tspPath;
  const std::string url = session_.stringParam(Tessor2SessionParam::GAME_VERSION_URL);
  const TsHttp::Fields fields{{"proj", a->project}, {"tag", a->tag}};
  TsHttp &http = session_.http();
  return startRequest([&](IHttpCallback *cb)
                      { return http.get(url, fields, cb, TESSOR2_MAX_VERSION_ANSWER_BYTES); });
}

void TsSession::CheckVersionAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  const TsVersionCheck check = tsCompareVersionAnswer(tsAnswerText(body), tspPath_);
  // OK with a marker means the versions differ, and OK without one that no difference was found; a
  // failed check carries no marker.
  complete(check.result,
           check.result == Tessor2Result::OK && check.differ ? TsResultObject::marker() : TsResultObject());
}
