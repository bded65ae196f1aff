/*
 * Posts the token with a list of tags, then replaces the session's tag text with the one in the
 * server's answer.
 */
#include "tessor2/session/internal/actions/TagUserAction.h"

#include "tessor2/session/internal/tsAnswer.h"

bool TsSession::TagUserAction::build(const TsRequestArgs &args)
{
  const TsTagArgs *a = std::get_if<TsTagArgs>(&args);
  if (!a) return false;
  TsHttp::Fields fields{{"token", a->token}};
  TsHttp::addArrayField(fields, "tags", a->tags);
  return post(session_.stringParam(Tessor2SessionParam::TAG_USER_URL), "/tag.php", std::move(fields));
}

void TsSession::TagUserAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  const Tessor2Result code = tsReadJsonAnswer(tsAnswerText(body), json);
  // On any other code the session keeps its old tags, and the caller gets just that code.
  if (code == Tessor2Result::OK) session_.setTags(json.result.findMember("tags").toString());
  complete(code);
}
