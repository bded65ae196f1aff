/*
 * Turns byte counts and second counts into short texts, a number with the caller's unit word right
 * behind it. Both functions try the largest unit first, so the order of the tests decides the
 * result.
 */
#include "tessor2/base/tsFormat.h"

#include <cstdio>

namespace
{
std::string format_value(double value, const std::string &unit)
{
  char number[64];
  std::snprintf(number, sizeof(number), "%.1f", value);
  return number + unit;
}

std::string format_part(int value, const std::string &unit)
{
  return std::to_string(value) + unit;
}
} // namespace

std::string tsFormatSize(int64_t bytes, const std::string &unitG, const std::string &unitM,
                         const std::string &unitK, const std::string &unitB)
{
  const double b = double(bytes);
  // Exactly half a unit falls through: 512 bytes give 512.0 with unitB, 513 give 0.5 with unitK.
  // Negative counts end up as bytes.
  if (const double g = b / double(1 << 30); g > 0.5) return format_value(g, unitG);
  if (const double m = b / double(1 << 20); m > 0.5) return format_value(m, unitM);
  if (const double k = b / double(1 << 10); k > 0.5) return format_value(k, unitK);
  return format_value(b, unitB);
}

std::string tsFormatDuration(int seconds, const std::string &unitD, const std::string &unitH,
                             const std::string &unitM, const std::string &unitS)
{
  if (seconds < 0) return "Unknown";
  const int parts[4] = {seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60};
  const std::string *units[4] = {&unitD, &unitH, &unitM, &unitS};
  // Ends at minutes so that i + 1 stays inside the arrays.
  for (int i = 0; i < 3; i++)
  {
    if (parts[i] == 0) continue;
    if (parts[i + 1] != 0)
      return format_part(parts[i], *units[i]) + ":" + format_part(parts[i + 1], *units[i + 1]);
    return format_part(parts[i], *units[i]);
  }
  return format_part(parts[3], unitS);
}
