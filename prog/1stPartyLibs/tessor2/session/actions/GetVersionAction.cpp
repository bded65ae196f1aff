/*
 * Asks for the game version of a project, which comes back as plain text. onDone() passes UNKNOWN
 * as the fallback code to tell a version from a status word.
 */
#include "tessor2/session/internal/actions/GetVersionAction.h"

#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/internal/tsAnswer.h"

bool TsSession::GetVersionAction::build(const TsRequestArgs &args)
{
  const TsPackageArgs *a = std::get_if<TsPackageArgs>(&args);
  if (!a) return false;
  const std::string url = session_.stringParam(Tessor2SessionParam::GAME_VERSION_URL);
  TsHttp::Fields fields{{"proj", a->project}};
  // An empty tag is left out of the request, not sent as an empty field.
  if (!a->tag.empty()) fields["tag"] = a->tag;
  TsHttp &http = session_.http();
  return startRequest([&](IHttpCallback *cb)
                      { return http.get(url, fields, cb, TESSOR2_MAX_VERSION_ANSWER_BYTES); });
}

void TsSession::GetVersionAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  const std::string_view answer = tsAnswerText(body);
  const Tessor2Result code = tsResultFromTextAnswer(answer, Tessor2Result::UNKNOWN);
  // An answer such as "1.2.3" is no status word, gives UNKNOWN and goes on as the version; a
  // failure word completes with its own code and no object.
  if (code != Tessor2Result::UNKNOWN && code != Tessor2Result::OK)
  {
    complete(code);
    return;
  }
  // Without a status word the answer is the version; "DONE" is a known package without one.
  const std::string_view version = code == Tessor2Result::UNKNOWN ? answer : std::string_view();
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsSessionString>(version)));
}
