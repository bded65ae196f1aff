// Argument checks and conversions shared by the session's operations.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Not null and not empty.
inline bool tsRequired(const char *text)
{
  return text && *text;
}

// The text, or empty for null.
inline std::string tsOptional(const char *text)
{
  return text ? std::string(text) : std::string();
}

// The texts of an array as a sorted set; false for a null array, a count of 0, or any entry that is
// null or empty.
bool tsRequiredSet(const char *const *texts, uint32_t count, std::set<std::string> &out);

// A copy of length bytes; false for a null block of non-zero length.
bool tsCopyBytes(const void *bytes, uint32_t length, std::vector<uint8_t> &out);
