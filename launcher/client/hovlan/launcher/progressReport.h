// The pieces of the download reports the launcher gives its page: the empty report map and the
// conversion of sizes, speeds and times into a display value with a unit key the page translates.
//
//   ScriptValue report = app::make_progress_value();          // {"progress": -1, "stage": -1, "error": -1}
//   app::DisplayAmount speed = app::to_size_units(1536 * 1024, app::AmountKind::Speed);  // 1.5, "speed_mb"
//   app::DisplayAmount eta = app::to_time_units(90);          // 1.5, "time_min"
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <cstdint>
#include <string>

namespace app
{
// A new report map: the integers "progress", "stage" and "error", each -1, in that order.
ScriptValue make_progress_value();

// What an amount of bytes measures: it picks the unit key's prefix, "size_" or "speed_".
enum class AmountKind
{
  Size,
  Speed,
};

// A value for display and the key of its unit ("size_mb", "speed_kb", "time_min", ...).
struct DisplayAmount
{
  double value = 0;
  std::string unit;
  bool operator==(const DisplayAmount &) const = default;
};

// Bytes (or bytes per second) in the largest unit that shows them as at least half of it: "gb" from
// 0.5 GiB, "mb" from 0.5 MiB, cut to one decimal (not rounded); "kb" above 1 KiB with the same cut;
// else the amount itself in "b". So 512 KiB is 0.5 mb, 1024 bytes are 1024 b, 1025 bytes 1.0 kb.
DisplayAmount to_size_units(int64_t amount, AmountKind kind);

// Seconds left as "time_sec" (below 60, negative ones too: -1 means unknown), "time_min" (below an
// hour), "time_hour" (up to 86399), "time_day" (up to 2591999, just under 30 days), unrounded; more
// than that is the value 1 with "time_inf".
DisplayAmount to_time_units(int32_t seconds);
} // namespace app
