// Compact texts for byte sizes, speeds and durations, as shown in download status lines. The unit
// words come from the caller ("GB/sec", "MB/sec", "KB/sec", "B/sec"; "d", "h", "m", "s").
//
//   tsFormatSize(513, "GB/sec", "MB/sec", "KB/sec", "B/sec");   // "0.5KB/sec"
//   tsFormatDuration(3661, "d", "h", "m", "s");                // "1h:1m"
#pragma once

#include <cstdint>
#include <string>

// One decimal and the unit right behind it ("%.1f%s"): the largest of GiB, MiB, KiB of which the
// value is strictly more than half a unit, else the byte count with unit b. Re-entrant.
std::string tsFormatSize(int64_t bytes, const std::string &unitG, const std::string &unitM,
                         const std::string &unitK, const std::string &unitB);

// "Unknown" for a negative duration. Otherwise the first non-zero of days, hours, minutes, followed
// by the next smaller part when that is non-zero too ("1d:1h", "1m:1s", "1d"); smaller parts are
// never shown. Below a minute, the seconds ("0s"). Re-entrant.
std::string tsFormatDuration(int seconds, const std::string &unitD, const std::string &unitH,
                             const std::string &unitM, const std::string &unitS);
