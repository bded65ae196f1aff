#include "tessor2/session/Tessor2Result.h"

#include <iterator>

namespace
{
struct CodeText
{
  Tessor2Result code;
  const char *description;
  const char *name;
};

// 30 entries: 0 to 27, UNKNOWN and FAIL. PAY_LIMIT has none, so it reads as an unknown code.
constexpr CodeText kCodeTexts[] = {
    {Tessor2Result::OK, "OK", "OK"},
    {Tessor2Result::BUSY, "Busy", "BUSY"},
    {Tessor2Result::WRONG_PARAMETER, "Wrong parameter", "WRONG_PARAMETER"},
    {Tessor2Result::WRONG_LOGIN, "Authentication failed", "WRONG_LOGIN"},
    {Tessor2Result::NOT_LOGGED_IN, "Not logged in", "NOT_LOGGED_IN"},
    {Tessor2Result::EMPTY, "Empty", "EMPTY"},
    {Tessor2Result::ALREADY, "Operation is already done", "ALREADY"},
    {Tessor2Result::NOT_FOUND, "File not found", "NOT_FOUND"},
    {Tessor2Result::FORBIDDEN, "Forbidden", "FORBIDDEN"},
    {Tessor2Result::EXPIRED, "Token expired", "EXPIRED"},
    {Tessor2Result::NO_MONEY, "Not enough money", "NO_MONEY"},
    {Tessor2Result::FROZEN, "Account is frozen", "FROZEN"},
    {Tessor2Result::FROZEN_BRUTEFORCE, "Account is frozen due to bruteforce", "FROZEN_BRUTEFORCE"},
    {Tessor2Result::NOT_OWNER, "Not owner", "NOT_OWNER"},
    {Tessor2Result::PROFILE_DELETED, "Profile erased", "PROFILE_DELETED"},
    {Tessor2Result::PSN_UNKNOWN, "Unknown PSN user", "PSN_UNKNOWN"},
    {Tessor2Result::PSN_RESTRICTED, "Disabled for PSN users", "PSN_RESTRICTED"},
    {Tessor2Result::NO_EULA_ACCEPTED, "Must accept EULA first", "NO_EULA_ACCEPTED"},
    {Tessor2Result::TWO_STEP_AUTH, "Two-step authentication code needed", "2STEP_AUTH"},
    {Tessor2Result::WRONG_PAYMENT, "Wrong payment method", "WRONG_PAYMENT"},
    {Tessor2Result::TENCENT_CLIENT_DLL_LOST, "Tencent client DLL lost", "TENCENT_CLIENT_DLL_LOST"},
    {Tessor2Result::TENCENT_CLIENT_NOT_RUNNING, "Tencent client isn't running", "TENCENT_CLIENT_NOT_RUNNING"},
    {Tessor2Result::WRONG_TWO_STEP_CODE, "Wrong 2-step verification code", "WRONG_2STEP_CODE"},
    {Tessor2Result::TIMEOUT, "Operation timed out", "TIMEOUT"},
    {Tessor2Result::HOST_RESOLVE, "Couldn't resolve host", "HOST_RESOLVE"},
    {Tessor2Result::SSL_CACERT, "Server CA cert check failed", "SSL_CACERT"},
    {Tessor2Result::SSL_CACERT_FILE, "CA cert file error", "SSL_CACERT_FILE"},
    {Tessor2Result::SSL_ERROR, "SSL error", "SSL_ERROR"},
    {Tessor2Result::UNKNOWN, "Unknown error", "UNKNOWN"},
    {Tessor2Result::FAIL, "Fail", "FAIL"},
};
static_assert(std::size(kCodeTexts) == 30);

struct Word
{
  std::string_view word;
  Tessor2Result code;
};

// The "status" words of JSON answers, in the order they are tried.
constexpr Word kJsonStatusWords[] = {
    {"OK", Tessor2Result::OK},
    {"ERROR", Tessor2Result::FAIL},
    {"LOGINERROR", Tessor2Result::WRONG_LOGIN},
    {"EXPIRED", Tessor2Result::EXPIRED},
    {"NOMONEY", Tessor2Result::NO_MONEY},
    {"NOITEM", Tessor2Result::EMPTY},
    {"FROZEN", Tessor2Result::FROZEN},
    {"NOTOWNER", Tessor2Result::NOT_OWNER},
    {"ERASED", Tessor2Result::PROFILE_DELETED},
    {"PSNUNKNOWN", Tessor2Result::PSN_UNKNOWN},
    {"PSN_RESTRICTED", Tessor2Result::PSN_RESTRICTED},
    {"NOEULA", Tessor2Result::NO_EULA_ACCEPTED},
    {"2STEP", Tessor2Result::TWO_STEP_AUTH},
    {"BADPAYMENT", Tessor2Result::WRONG_PAYMENT},
    {"2STEPERROR", Tessor2Result::WRONG_TWO_STEP_CODE},
    {"ALREADY", Tessor2Result::ALREADY},
    {"PAYLIMIT", Tessor2Result::PAY_LIMIT},
    {"NOTFOUND", Tessor2Result::NOT_FOUND},
};

// The leading words of plain-text answers, in the order they are tried.
constexpr Word kTextWords[] = {
    {"DONE", Tessor2Result::OK},
    {"ERROR", Tessor2Result::FAIL},
    {"LOGINERROR", Tessor2Result::WRONG_LOGIN},
    {"WRONG", Tessor2Result::WRONG_PARAMETER},
    {"EMPTY", Tessor2Result::EMPTY},
    {"ALREADY", Tessor2Result::ALREADY},
    {"FORBIDDEN", Tessor2Result::FORBIDDEN},
    {"FROZEN", Tessor2Result::FROZEN},
    {"NOITEM", Tessor2Result::EMPTY},
};

struct TransferCode
{
  int code;
  Tessor2Result result;
};

// libcurl codes with a result of their own. libcurl reports a certificate that does not verify
// against the CA bundle and a certificate issued for another host name alike as 60, so both are
// SSL_CACERT; 51 is the older libraries' code for the host-name case.
constexpr TransferCode kTransferCodes[] = {
    {60, Tessor2Result::SSL_CACERT},      // peer certificate or host name not verified
    {28, Tessor2Result::TIMEOUT},         // operation timed out
    {35, Tessor2Result::SSL_ERROR},       // TLS connect error
    {51, Tessor2Result::SSL_ERROR},       // peer verification failed (older libraries)
    {77, Tessor2Result::SSL_CACERT_FILE}, // problem with the CA bundle file
    {6, Tessor2Result::HOST_RESOLVE},     // host name not resolved
};
} // namespace

const char *tsResultCodeName(Tessor2Result code, bool asName)
{
  for (const CodeText &entry : kCodeTexts)
    if (entry.code == code) return asName ? entry.name : entry.description;
  return asName ? "CODE_UNKNOWN" : "Unknown error code";
}

Tessor2Result tsResultFromJsonStatus(std::string_view status, Tessor2Result def)
{
  for (const Word &w : kJsonStatusWords)
    if (status == w.word) return w.code;
  return def;
}

Tessor2Result tsResultFromTextAnswer(std::string_view answer, Tessor2Result def)
{
  for (const Word &w : kTextWords)
    if (answer.starts_with(w.word)) return w.code;
  return def;
}

Tessor2Result tsResultFromTransferCode(int code)
{
  for (const TransferCode &t : kTransferCodes)
    if (t.code == code) return t.result;
  return Tessor2Result::FAIL;
}
