// Reading of web-service answers shared by the session's request kinds: the status of a JSON answer,
// the short token of an answer, the adjustment of a frozen-account answer of a login, and the
// comparison of a plain-text version answer with an installed manifest.
#pragma once

#include "tessor2/base/TsJson.h"
#include "tessor2/session/Tessor2Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The answer bytes as text (a view of body).
inline std::string_view tsAnswerText(const std::vector<uint8_t> &body)
{
  return std::string_view(reinterpret_cast<const char *>(body.data()), body.size());
}

// Parses the answer into json.result and translates its top-level "status" member (read as text;
// missing, or a root that is not an object, reads as "") with tsResultFromJsonStatus, default FAIL.
// An answer that does not parse is FAIL. Readers go on to their own members only after OK.
Tessor2Result tsReadJsonAnswer(std::string_view body, TsJson &json);

// The "stoken" of a JSON answer "OK" into stoken. The answer's status when it is not OK, FAIL when
// the short token is missing or empty.
Tessor2Result tsReadShortToken(std::string_view body, std::string &stoken);

// A login answered FROZEN is FROZEN_BRUTEFORCE when the answer's "error" text contains
// "Account bruteforce" (case-sensitive); every other code comes back unchanged.
Tessor2Result tsAdjustFrozenResult(const TsParserVal &answer, Tessor2Result code);

struct TsVersionCheck
{
  Tessor2Result result;
  // The server's version differs from the installed one; only meaningful with OK.
  bool differ;
};

// Compares a plain-text version answer with the version of the manifest at localTspPath. A leading
// status word other than "DONE" gives its code and no difference. Otherwise the server's version is
// the whole answer without its trailing line break ("" after "DONE"), the installed one is
// tsReadTspVersion(localTspPath), read now, and they differ unless byte for byte equal.
TsVersionCheck tsCompareVersionAnswer(std::string_view answer, const std::string &localTspPath);
