// Test helper: whether lines of a log (or any texts) come in a given order.
//
//   EXPECT_TRUE(test_in_order(log, {"Stopping libupdater...", "Stopped for "})) << log;
#pragma once

#include <string>
#include <vector>

// True when each of the texts appears in text after the place where the one before it appeared.
inline bool test_in_order(const std::string &text, const std::vector<std::string> &texts)
{
  size_t at = 0;
  for (const std::string &t : texts)
  {
    at = text.find(t, at);
    if (at == std::string::npos) return false;
    at += t.size();
  }
  return true;
}
