// Date and time texts of the settings window in both languages, in a fixed time zone.
#include "agent/agentDate.h"

#include "support/scopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
TEST(AgentDateTest, longDateAndShortTimeInEnglishAndRussian)
{
  ScopedEnv tz("TZ", "UTC");
  // Setting the variable alone isn't enough for every C library time function; tzset makes the
  // library take it up, so the texts don't depend on the machine's zone.
  tzset();
  struct Case
  {
    int64_t seconds;
    const char *english, *russian;
  } cases[] = {
      {1741016700, "Monday, March 3, 2025 3:45 PM", "3 марта 2025 г. 15:45"},
      {1735603500, "Tuesday, December 31, 2024 12:05 AM", "31 декабря 2024 г. 0:05"},
      {1778328000, "Saturday, May 9, 2026 12:00 PM", "9 мая 2026 г. 12:00"},
      {0, "Thursday, January 1, 1970 12:00 AM", "1 января 1970 г. 0:00"},
  };
  for (const Case &c : cases)
  {
    // The second argument picks the language: 9 gives the English text, 25 the Russian.
    EXPECT_EQ(agent_format_date_time(c.seconds, 9), c.english) << c.seconds;
    EXPECT_EQ(agent_format_date_time(c.seconds, 25), c.russian) << c.seconds;
  }
}

TEST(AgentDateTest, theLocalTimeZoneApplies)
{
  ScopedEnv tz("TZ", "UTC-3"); // three hours east
  tzset();
  EXPECT_EQ(agent_format_date_time(1741016700, 25), "3 марта 2025 г. 18:45");
  // This is 19:26:40 UTC, so 22:26:40 here: the seconds are cut off, not rounded up to 10:27.
  EXPECT_EQ(agent_format_date_time(1741030000, 9), "Monday, March 3, 2025 10:26 PM");
  // 21:00 UTC on March 3 is midnight here, so the date must move on with the hour.
  EXPECT_EQ(agent_format_date_time(1741035600, 9), "Tuesday, March 4, 2025 12:00 AM");
}
} // namespace
