/*
 * Turns service answers into Tessor2Result codes plus the one value a request wants. The JSON
 * readers chain: tsReadShortToken takes its member only once tsReadJsonAnswer has parsed the body
 * and found an OK status. Version answers are plain text and go through tsResultFromTextAnswer
 * instead.
 */
#include "tessor2/session/internal/tsAnswer.h"

#include "tessor2/session/tsTspVersion.h"

Tessor2Result tsReadJsonAnswer(std::string_view body, TsJson &json)
{
  if (!json.parse(body)) return Tessor2Result::FAIL;
  return tsResultFromJsonStatus(json.result.findMember("status").toString(), Tessor2Result::FAIL);
}

Tessor2Result tsReadShortToken(std::string_view body, std::string &stoken)
{
  TsJson json;
  const Tessor2Result code = tsReadJsonAnswer(body, json);
  if (code != Tessor2Result::OK) return code;
  stoken = json.result.findMember("stoken").toString();
  return stoken.empty() ? Tessor2Result::FAIL : Tessor2Result::OK;
}

Tessor2Result tsAdjustFrozenResult(const TsParserVal &answer, Tessor2Result code)
{
  if (code != Tessor2Result::FROZEN) return code;
  if (answer.findMember("error").toString().find("Account bruteforce") != std::string::npos)
    return Tessor2Result::FROZEN_BRUTEFORCE;
  return code;
}

TsVersionCheck tsCompareVersionAnswer(std::string_view answer, const std::string &localTspPath)
{
  Tessor2Result code = tsResultFromTextAnswer(answer, Tessor2Result::UNKNOWN);
  // UNKNOWN is the default passed above: no status word was recognised, so the answer itself is
  // the version.
  if (code != Tessor2Result::UNKNOWN && code != Tessor2Result::OK) return {code, false};
  std::string_view server;
  if (code == Tessor2Result::UNKNOWN)
  {
    // Services end the version line with a line break; kept, it would make every installed
    // package look out of date forever.
    server = answer;
    while (!server.empty() && (server.back() == '\n' || server.back() == '\r')) server.remove_suffix(1);
  }
  // An unreadable manifest gives "", so any non-empty server version then counts as different.
  return {Tessor2Result::OK, server != tsReadTspVersion(localTspPath)};
}
