// The display values of the download reports (sizes, speeds, time left) and the speed samples.
#include "hovlan/launcher/SpeedHistory.h"
#include "hovlan/launcher/progressReport.h"

#include <gtest/gtest.h>

#include <climits>

using app::AmountKind;
using app::DisplayAmount;

// The step to KiB differs from the later ones: it needs more than one whole KiB, so 1024 stays in
// bytes and 1025 becomes 1.0 KiB, while MiB and GiB begin at exactly half a unit.
TEST(ProgressUnitsTest, sizesAndSpeedsTakeTheLargestUnitShowingAtLeastHalfOfIt)
{
  struct Case
  {
    int64_t amount;
    AmountKind kind;
    DisplayAmount expected;
  };
  // Values are cut to one decimal: INT32_MAX is just under 2 GiB and must give 1.9, where rounding
  // would show 2.0. Rows on both sides of a threshold pin the exact amount at which the unit
  // changes.
  const Case cases[] = {
      {0, AmountKind::Speed, {0, "speed_b"}},
      {0, AmountKind::Size, {0, "size_b"}},
      {1024, AmountKind::Size, {1024, "size_b"}}, // exactly 1 KiB is not above it
      {1025, AmountKind::Size, {1.0, "size_kb"}},
      {10500, AmountKind::Speed, {10.2, "speed_kb"}},        // cut, not rounded (10.25)
      {512 * 1024 - 1, AmountKind::Size, {511.9, "size_kb"}}, // just under half a MiB
      {512 * 1024, AmountKind::Size, {0.5, "size_mb"}},
      {1536 * 1024, AmountKind::Speed, {1.5, "speed_mb"}},
      {(int64_t(1) << 29) - 1, AmountKind::Size, {511.9, "size_mb"}},
      {int64_t(1) << 29, AmountKind::Size, {0.5, "size_gb"}},
      {int64_t(1) << 30, AmountKind::Size, {1.0, "size_gb"}},
      {int64_t(50) << 30, AmountKind::Size, {50.0, "size_gb"}}, // beyond 32 bits
      {INT32_MAX, AmountKind::Speed, {1.9, "speed_gb"}},
  };
  for (const Case &c : cases)
  {
    const DisplayAmount got = app::to_size_units(c.amount, c.kind);
    EXPECT_EQ(got.unit, c.expected.unit) << c.amount;
    EXPECT_DOUBLE_EQ(got.value, c.expected.value) << c.amount;
  }
}

// Unlike sizes, a time moves to the next unit only at one whole unit, and its fraction is kept
// uncut: 90 s gives 1.5 minutes.
TEST(ProgressUnitsTest, timeLeftGoesFromSecondsToDaysAndThenInfinite)
{
  struct Case
  {
    int32_t seconds;
    DisplayAmount expected;
  };
  // From 30 days (30 * 86400 = 2592000 s) on, the value is a fixed 1 whatever the time.
  const Case cases[] = {
      {-1, {-1, "time_sec"}}, // unknown
      {0, {0, "time_sec"}},
      {59, {59, "time_sec"}},
      {60, {1, "time_min"}},
      {90, {1.5, "time_min"}},
      {3599, {3599 / 60.0, "time_min"}},
      {3600, {1, "time_hour"}},
      {86399, {86399 / 3600.0, "time_hour"}},
      {86400, {1, "time_day"}},
      {2591999, {2591999 / 86400.0, "time_day"}}, // just under 30 days
      {2592000, {1, "time_inf"}},
      {INT32_MAX, {1, "time_inf"}},
  };
  for (const Case &c : cases)
  {
    const DisplayAmount got = app::to_time_units(c.seconds);
    EXPECT_EQ(got.unit, c.expected.unit) << c.seconds;
    EXPECT_DOUBLE_EQ(got.value, c.expected.value) << c.seconds;
  }
  // The last finite value stays below 30, so the switch to infinite comes before 30 days can be
  // shown.
  EXPECT_LT(app::to_time_units(2591999).value, 30.0);
}

TEST(ProgressUnitsTest, aNewReportHoldsMinusOneIntegersInOrder)
{
  ScriptValue expected = ScriptValue::makeMap();
  expected.set("progress", -1);
  expected.set("stage", -1);
  expected.set("error", -1);
  EXPECT_EQ(app::make_progress_value(), expected);
}

TEST(SpeedHistoryTest, keepsTheNewestSamplesFirstUpToItsLimit)
{
  app::SpeedHistory h;
  // The bound is inclusive, so this adds one sample more than the limit. The http values are the
  // negated p2p ones, which exposes swapped fields.
  for (int32_t i = 0; i <= int32_t(app::SpeedHistory::kLimit); i++) h.add(i, -i);
  ASSERT_EQ(h.size(), app::SpeedHistory::kLimit);
  EXPECT_EQ(h.at(0).p2p, int32_t(app::SpeedHistory::kLimit)); // newest
  EXPECT_EQ(h.at(0).http, -int32_t(app::SpeedHistory::kLimit));
  EXPECT_EQ(h.at(h.size() - 1).p2p, 1); // sample 0 was dropped
  h.clear();
  EXPECT_EQ(h.size(), 0u);
}

TEST(SpeedHistoryTest, averagesTheNewestSamplesTruncatingInSixtyFourBits)
{
  app::SpeedHistory h;
  using F = app::SpeedHistory::Field;
  // With no samples the average is 0, not a division by zero.
  EXPECT_EQ(h.average(F::P2p, 0), 0);
  h.add(1, 10);
  h.add(2, 20);
  h.add(4, 40); // newest
  EXPECT_EQ(h.average(F::P2p, 0), 2); // 7 / 3
  // A count of zero or less means all samples: 70 / 3 is cut to 23.
  EXPECT_EQ(h.average(F::Http, -5), 23);
  EXPECT_EQ(h.average(F::P2p, 2), 3);   // (4 + 2) / 2
  EXPECT_EQ(h.average(F::Http, 1), 40); // the newest alone
  EXPECT_EQ(h.average(F::P2p, 99), 2);  // more than held: all of them

  // Two such samples already overflow a 32-bit sum, so the exact extremes come back only if the
  // sum is wider.
  app::SpeedHistory big;
  for (int i = 0; i < 1000; i++) big.add(INT32_MAX, INT32_MIN);
  EXPECT_EQ(big.average(F::P2p, 0), INT32_MAX);
  EXPECT_EQ(big.average(F::Http, 0), INT32_MIN);
}
