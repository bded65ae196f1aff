// SessionLog: the library log of the whole session test program, kept for two purposes.
//
// 1. Tests read exact log lines from it (mark() before, linesSince() after), without replacing the
//    sink, so every line of every test passes through one place.
// 2. A final audit: when the program ends, no line written by any test may hold a secret. Tests make
//    every token, password and other secret value they use with secret(), which tags the value with
//    a marker; a line holding the marker fails the program. New session tests are audited simply by
//    being in this program and taking their secrets from secret().
//
//   const std::string token = SessionLog::secret("token");
//   size_t mark = SessionLog::mark();
//   session->tokenLoginAsync(token.c_str(), &call);
//   EXPECT_EQ(SessionLog::count("Couldn't work with /login_token.php, doing failback call", mark), 1u);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace SessionLog
{
// The marker inside every secret().
inline constexpr const char *kMarker = "s3cr3t";

// A new secret value: the label, the marker and a number unique in this program.
std::string secret(const std::string &label);

// The number of lines logged so far.
size_t mark();
// The lines logged since the mark, in order.
std::vector<std::string> linesSince(size_t mark);
// How many lines since the mark equal the text.
size_t count(const std::string &text, size_t mark);
// The lines (of the whole run) that hold a secret marker.
std::vector<std::string> leaks();
} // namespace SessionLog
