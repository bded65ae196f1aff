// The result-code tables: names and descriptions, JSON status words, plain-text answer words and the
// HTTP client's transfer codes.
#include "tessor2/session/Tessor2Result.h"

#include "resultPrinter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using R = Tessor2Result;
} // namespace

// Casts plain numbers to the enum and asks for both texts, so numbers without an enumerator go
// through the lookup too and must come back with the fallback pair instead of a null or a
// neighbour's text.
TEST(ResultCodesTest, everyCodeHasItsNameAndDescription)
{
  struct Case
  {
    int32_t code;
    const char *name;
    const char *description;
  };
  // Codes 0 to 27 each have an entry, then comes a gap up to 65534 and 65535. The rows on both
  // sides of these blocks pin the limits. A lookup that cut the code to 16 bits would show up
  // here: 65536 would become 0 and answer "OK", and -1 would become 65535 and answer "FAIL".
  const Case cases[] = {
      {0, "OK", "OK"},
      {1, "BUSY", "Busy"},
      {2, "WRONG_PARAMETER", "Wrong parameter"},
      {3, "WRONG_LOGIN", "Authentication failed"},
      {4, "NOT_LOGGED_IN", "Not logged in"},
      {5, "EMPTY", "Empty"},
      {6, "ALREADY", "Operation is already done"},
      {7, "NOT_FOUND", "File not found"},
      {8, "FORBIDDEN", "Forbidden"},
      {9, "EXPIRED", "Token expired"},
      {10, "NO_MONEY", "Not enough money"},
      {11, "FROZEN", "Account is frozen"},
      {12, "FROZEN_BRUTEFORCE", "Account is frozen due to bruteforce"},
      {13, "NOT_OWNER", "Not owner"},
      {14, "PROFILE_DELETED", "Profile erased"},
      {15, "PSN_UNKNOWN", "Unknown PSN user"},
      {16, "PSN_RESTRICTED", "Disabled for PSN users"},
      {17, "NO_EULA_ACCEPTED", "Must accept EULA first"},
      {18, "2STEP_AUTH", "Two-step authentication code needed"},
      {19, "WRONG_PAYMENT", "Wrong payment method"},
      {20, "TENCENT_CLIENT_DLL_LOST", "Tencent client DLL lost"},
      {21, "TENCENT_CLIENT_NOT_RUNNING", "Tencent client isn't running"},
      {22, "WRONG_2STEP_CODE", "Wrong 2-step verification code"},
      {23, "TIMEOUT", "Operation timed out"},
      {24, "HOST_RESOLVE", "Couldn't resolve host"},
      {25, "SSL_CACERT", "Server CA cert check failed"},
      {26, "SSL_CACERT_FILE", "CA cert file error"},
      {27, "SSL_ERROR", "SSL error"},
      {28, "CODE_UNKNOWN", "Unknown error code"}, // the pay-limit code has no entry
      {29, "CODE_UNKNOWN", "Unknown error code"},
      {-1, "CODE_UNKNOWN", "Unknown error code"},
      {65533, "CODE_UNKNOWN", "Unknown error code"},
      {65534, "UNKNOWN", "Unknown error"},
      {65535, "FAIL", "Fail"},
      {65536, "CODE_UNKNOWN", "Unknown error code"},
  };
  for (const Case &c : cases)
  {
    // The flag picks the column: true asks for the symbolic name, false for the readable
    // description. The texts are compared by content, not by pointer.
    EXPECT_STREQ(tsResultCodeName(R(c.code), true), c.name) << c.code;
    EXPECT_STREQ(tsResultCodeName(R(c.code), false), c.description) << c.code;
  }
}

TEST(ResultCodesTest, jsonStatusMustMatchAWordExactly)
{
  struct Case
  {
    std::string status;
    R code;
  };
  // The words don't always follow the enumerator's spelling: NOITEM stands for EMPTY, ERASED for
  // PROFILE_DELETED, and PSN_RESTRICTED has an underscore while PSNUNKNOWN has none. A word added
  // here must not be another word with one letter cut off, or the variants below would match it.
  const Case words[] = {
      {"OK", R::OK},
      {"ERROR", R::FAIL},
      {"LOGINERROR", R::WRONG_LOGIN},
      {"EXPIRED", R::EXPIRED},
      {"NOMONEY", R::NO_MONEY},
      {"NOITEM", R::EMPTY},
      {"FROZEN", R::FROZEN},
      {"NOTOWNER", R::NOT_OWNER},
      {"ERASED", R::PROFILE_DELETED},
      {"PSNUNKNOWN", R::PSN_UNKNOWN},
      {"PSN_RESTRICTED", R::PSN_RESTRICTED},
      {"NOEULA", R::NO_EULA_ACCEPTED},
      {"2STEP", R::TWO_STEP_AUTH},
      {"BADPAYMENT", R::WRONG_PAYMENT},
      {"2STEPERROR", R::WRONG_TWO_STEP_CODE},
      {"ALREADY", R::ALREADY},
      {"PAYLIMIT", R::PAY_LIMIT},
      {"NOTFOUND", R::NOT_FOUND},
  };
  // Every word gives its code; its lower-case spelling, a trailing or leading space, a line break, a
  // zero byte or one letter more or less give the caller's default.
  for (const Case &w : words)
  {
    EXPECT_EQ(tsResultFromJsonStatus(w.status, R::FAIL), w.code) << w.status;
    std::string lower;
    // std::tolower is undefined for negative values, which a plain char may hold, so the cast
    // comes first. Digits stay as they are: "2STEP" becomes "2step".
    for (char c : w.status) lower += char(std::tolower(static_cast<unsigned char>(c)));
    // For "OK" these are "ok", "OK ", " OK", "OK\n", "OK" with a zero byte counted in its length,
    // "OKX" and "O". The zero-byte variant catches a comparison that stops at the terminator as C
    // string functions do.
    const std::string variants[] = {lower,
                                    w.status + " ",
                                    " " + w.status,
                                    w.status + "\n",
                                    w.status + '\0',
                                    w.status + "X",
                                    w.status.substr(0, w.status.size() - 1)};
    // UNKNOWN is the default here because no row of the table maps to it, so a variant matched by
    // mistake can't pass for the default.
    for (const std::string &v : variants)
      EXPECT_EQ(tsResultFromJsonStatus(v, R::UNKNOWN), R::UNKNOWN) << "status '" << v << "' of " << w.status;
  }
  EXPECT_EQ(tsResultFromJsonStatus("", R::FAIL), R::FAIL);
  EXPECT_EQ(tsResultFromJsonStatus("Ok", R::BUSY), R::BUSY); // the default is the caller's
}

TEST(ResultCodesTest, plainAnswerIsReadByItsLeadingWord)
{
  struct Case
  {
    std::string answer;
    R code;
  };
  // Matching is by prefix, so whatever follows the word is ignored: "DONEANDMORE" is OK and
  // "WRONG_PARAM" is read by its WRONG. Nothing is skipped in front, so one leading space, line
  // break or zero byte turns the answer into payload. The last row gives its length of 5 because a
  // string built from the bare literal would end at the zero byte and be empty.
  const Case cases[] = {
      {"DONE", R::OK},
      {"DONE\n", R::OK},
      {"DONE\r\n", R::OK},
      {"DONE ", R::OK},
      {"DONEANDMORE", R::OK},
      {"ERROR", R::FAIL},
      {"ERRORS follow", R::FAIL},
      {"LOGINERROR", R::WRONG_LOGIN},
      {"LOGINERROR\n", R::WRONG_LOGIN},
      {"WRONG", R::WRONG_PARAMETER},
      {"WRONG_PARAM", R::WRONG_PARAMETER},
      {"EMPTY", R::EMPTY},
      {"ALREADY", R::ALREADY},
      {"FORBIDDEN", R::FORBIDDEN},
      {"FORBIDDEN\n", R::FORBIDDEN},
      {"FROZEN", R::FROZEN},
      {"NOITEM", R::EMPTY},
      // Not a status word: the answer is the payload, so the caller's default comes back.
      {"", R::UNKNOWN},
      {"done", R::UNKNOWN},
      {"Done", R::UNKNOWN},
      {" DONE", R::UNKNOWN},
      {"\nDONE", R::UNKNOWN},
      {"DON", R::UNKNOWN},
      {"1.2.3", R::UNKNOWN},
      {"OK", R::UNKNOWN}, // a JSON word, not a plain one
      {"NOTFOUND", R::UNKNOWN},
      {std::string("\0DONE", 5), R::UNKNOWN},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tsResultFromTextAnswer(c.answer, R::UNKNOWN), c.code) << "answer '" << c.answer << "'";
  EXPECT_EQ(tsResultFromTextAnswer("", R::FAIL), R::FAIL);
  EXPECT_EQ(tsResultFromTextAnswer("1.0", R::BUSY), R::BUSY);
}

TEST(ResultCodesTest, transferCodesTranslateToTheirOwnResultsOrFail)
{
  struct Case
  {
    int curlCode;
    R code;
  };
  // Codes 35 and 51 share one result, while 60 and 77 keep their own. Anything without a
  // translation becomes FAIL, and that includes 0, libcurl's code for success, so this function
  // can't be used to tell whether a transfer succeeded.
  const Case cases[] = {
      {60, R::SSL_CACERT},      // certificate not verified, also a host-name mismatch
      {28, R::TIMEOUT},         //
      {35, R::SSL_ERROR},       // TLS handshake failed
      {51, R::SSL_ERROR},       //
      {77, R::SSL_CACERT_FILE}, //
      {6, R::HOST_RESOLVE},     //
      {0, R::FAIL},             //
      {7, R::FAIL},             // connection refused
      {22, R::FAIL},            // HTTP status other than 200
      {42, R::FAIL},            // cancelled
      {94, R::FAIL},            // package-master answer unusable
      {95, R::FAIL},            // package-master attempts used up
      {-1, R::FAIL},            //
  };
  for (const Case &c : cases) EXPECT_EQ(tsResultFromTransferCode(c.curlCode), c.code) << c.curlCode;
}
