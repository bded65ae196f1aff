/*
 * Makes the blank report map and turns raw byte counts and seconds into a number with a unit key.
 * The functions share no state.
 */
#include "hovlan/launcher/progressReport.h"

#include <cmath>

namespace app
{
namespace
{
// x cut (toward zero) to one decimal.
double one_decimal(double x)
{
  return std::trunc(x * 10) / 10;
}
} // namespace

ScriptValue make_progress_value()
{
  ScriptValue report = ScriptValue::makeMap();
  // Zero is a real stage and error code, so -1 marks a field as not set.
  report.set("progress", -1);
  report.set("stage", -1);
  report.set("error", -1);
  return report;
}

DisplayAmount to_size_units(int64_t amount, AmountKind kind)
{
  const std::string prefix = kind == AmountKind::Speed ? "speed_" : "size_";
  const double bytes = double(amount);
  // Units are tried from the largest down: 600 MiB is 0.585 GiB, which passes 0.5 and is cut to
  // 0.5 "gb".
  if (const double gb = bytes / double(1 << 30); gb >= 0.5) return {one_decimal(gb), prefix + "gb"};
  if (const double mb = bytes / double(1 << 20); mb >= 0.5) return {one_decimal(mb), prefix + "mb"};
  if (const double kb = bytes / 1024; kb > 1) return {one_decimal(kb), prefix + "kb"};
  return {bytes, prefix + "b"};
}

DisplayAmount to_time_units(int32_t seconds)
{
  const double s = seconds;
  if (seconds < 60) return {s, "time_sec"};
  if (seconds < 3600) return {s / 60, "time_min"};
  if (seconds <= 86399) return {s / 3600, "time_hour"};
  // 86400 seconds is the first value to land here, as exactly 1 day.
  if (seconds <= 2591999) return {s / 86400, "time_day"};
  return {1, "time_inf"};
}
} // namespace app
