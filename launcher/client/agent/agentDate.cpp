/*
 * Turns Unix seconds into a local date and time text, in Russian or English form. The one-argument
 * overload takes the locale id from the settings and passes it to the other, which does the
 * conversion and picks the layout. Any id other than the Russian one gets English.
 */
#include "agent/agentDate.h"
#include "agent/agentSettings.h"

#include <cstdio>
#include <ctime>

namespace
{
constexpr int kRussian = 25;

constexpr const char *kEnglishDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
constexpr const char *kEnglishMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
constexpr const char *kRussianMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                          "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
} // namespace

std::string agent_format_date_time(int64_t seconds, int dateLocaleId)
{
  const time_t t = static_cast<time_t>(seconds);
  struct tm local = {};
  // The month and weekday index the name tables below, so a value outside them yields an empty
  // text instead of a read past an array.
  if (!localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_wday < 0 || local.tm_wday > 6)
    return {};
  char text[128];
  const long year = 1900L + local.tm_year;
  if (dateLocaleId == kRussian)
    snprintf(text, sizeof(text), "%d %s %ld г. %d:%02d", local.tm_mday, kRussianMonths[local.tm_mon], year,
             local.tm_hour, local.tm_min);
  else
  {
    // Hours 0 and 12 both show as 12, and 15 becomes 3; AM or PM comes from the 24-hour value.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    snprintf(text, sizeof(text), "%s, %s %d, %ld %d:%02d %s", kEnglishDays[local.tm_wday],
             kEnglishMonths[local.tm_mon], local.tm_mday, year, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
  }
  return text;
}

std::string agent_format_date_time(int64_t seconds)
{
  return agent_format_date_time(seconds, agent_settings().dateLocaleId());
}
