// Tessor2Result: the outcome code of every session request, with its name and description, and the
// translations from what the web services and the HTTP client report to these codes.
//
//   Tessor2Result r = tsResultFromJsonStatus(status, Tessor2Result::FAIL);
//   printf("%s: %s\n", tsResultCodeName(r, true), tsResultCodeName(r, false));   // "EXPIRED: Token expired"
//
// The codes are part of the interface: the numbers never change. Everything here is constant data
// and safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

enum class Tessor2Result : int32_t
{
  OK = 0,                          // success
  BUSY = 1,                        // a request of the same kind still runs in this session
  WRONG_PARAMETER = 2,             // an argument was refused before anything was started
  WRONG_LOGIN = 3,                 // authentication failed
  NOT_LOGGED_IN = 4,               // the request needs a logged-in session
  EMPTY = 5,                       // nothing there (no item, empty answer)
  ALREADY = 6,                     // the operation had been done already
  NOT_FOUND = 7,                   // no such file (a local manifest) or item
  FORBIDDEN = 8,                   // the service refused the request
  EXPIRED = 9,                     // the login token expired
  NO_MONEY = 10,                   // not enough money for a purchase
  FROZEN = 11,                     // the account is frozen
  FROZEN_BRUTEFORCE = 12,          // the account is frozen by brute-force protection
  NOT_OWNER = 13,                  // the account does not own the item
  PROFILE_DELETED = 14,            // the profile was erased
  PSN_UNKNOWN = 15,                // unknown PlayStation Network user
  PSN_RESTRICTED = 16,             // not allowed for PlayStation Network accounts
  NO_EULA_ACCEPTED = 17,           // the licence agreement must be accepted first
  TWO_STEP_AUTH = 18,              // a two-step authentication code is needed
  WRONG_PAYMENT = 19,              // wrong payment method
  TENCENT_CLIENT_DLL_LOST = 20,    // the Tencent client library cannot be loaded
  TENCENT_CLIENT_NOT_RUNNING = 21, // the Tencent client does not answer
  WRONG_TWO_STEP_CODE = 22,        // the two-step code was wrong
  TIMEOUT = 23,                    // the transfer timed out
  HOST_RESOLVE = 24,               // the host name could not be resolved
  SSL_CACERT = 25,                 // the server certificate did not verify (CA or host name)
  SSL_CACERT_FILE = 26,            // the CA bundle file could not be used
  SSL_ERROR = 27,                  // the TLS connection failed
  PAY_LIMIT = 28,                  // payment limit reached; this code has no name or description
  UNKNOWN = 65534,                 // inside plain-text readers only: the answer carries no status word
  FAIL = 65535,                    // every other failure
};

// The name ("EXPIRED") when asName is true, else the description ("Token expired"); for a code
// without an entry (28 among them) "CODE_UNKNOWN" or "Unknown error code". Never null; the text is
// constant.
const char *tsResultCodeName(Tessor2Result code, bool asName);

// The code of the "status" word of a JSON answer: the whole text compared byte for byte, so "ok" and
// "OK " are unknown words. An unknown word gives def.
Tessor2Result tsResultFromJsonStatus(std::string_view status, Tessor2Result def);

// The code of a plain-text answer by the word it begins with ("DONE" followed by a line break is
// DONE). An empty answer, or one beginning with no known word, gives def.
Tessor2Result tsResultFromTextAnswer(std::string_view answer, Tessor2Result def);

// The code of a failed transfer, given the HTTP client's error code (a libcurl code, 22 for an HTTP
// status other than 200): time-out, unresolved host and the certificate and TLS failures have codes
// of their own, everything else (a cancelled transfer among them) is FAIL.
Tessor2Result tsResultFromTransferCode(int code);
