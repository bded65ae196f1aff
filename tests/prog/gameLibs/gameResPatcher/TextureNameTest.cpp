/*
 * Checks how a texture name is split at the '?' and what values its options give. The first test
 * runs a table through split_texture_name and compares both the stem and the whole log text: a
 * refused name yields null and one error line with an offset. The second test calls
 * parse_texture_options directly, where -1 means the text was accepted, and then reads the fields
 * it filled.
 */
#include "gameLibs/gameResPatcher/internal/textureName.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(TextureNameTest, nameIsCutAtOptionsOnlyWhenTheyAreValid)
{
  const struct
  {
    const char *name;
    const char *stem; // null: invalid
    int at;           // offset of the offending character from the '?'
  } cases[] = {
      {"grass", "grass", 0},
      {"grass?Awc", "grass", 0},
      {"grass?", "grass", 0}, // no items
      {"a/b/tex?awmcD", "a/b/tex", 0},
      {"t?B0123abCDP1t0X1z0", "t", 0},
      {"t?Fd", "t", 0},
      {"t?Mp", "t", 0},
      {"t?Nd5", "t", 0},
      {"t?Na32", "t", 0},
      {"t?Q1-0-3U7", "t", 0},
      {"t?L-12", "t", 0},
      {"t?Sany?thing Aq", "t", 0}, // 'S' takes the rest whole
      {"grass?Aq", nullptr, 2},
      {"grass?B12345", nullptr, 7}, // fewer than 8 hex digits: fails at the text's end
      {"t?B1234567g", nullptr, 9},
      {"t?K", nullptr, 1}, // unknown letter
      {"t?A", nullptr, 2}, // no mode
      {"t?Ux", nullptr, 2},
      {"t?P2", nullptr, 2},
      {"t?N", nullptr, 2},
      {"t?Nm", nullptr, 3}, // kind without number
      {"t?L", nullptr, 2},
      {"t?Q", nullptr, 2},
      {"t?Q1-", nullptr, 3}, // '-' without a digit is not a Q value and not a letter
      {"t?Fx", nullptr, 2},
      {"t?Fl", nullptr, 3}, // parses, then fails the final check (offset: the text's end)
      {"t?Ms", nullptr, 3},
      {"t?Mb", nullptr, 3},
      {"t?Nm33", nullptr, 5},
      {"t?Nd0", nullptr, 4},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The capture is made anew for each case because the checks below compare the whole log text.
    EngineLogCapture log;
    std::string buf;
    const char *stem = split_texture_name(c.name, buf);
    if (c.stem)
    {
      ASSERT_NE(stem, nullptr) << log.text();
      EXPECT_STREQ(stem, c.stem);
      EXPECT_EQ(log.text(), "");
    }
    else
    {
      EXPECT_EQ(stem, nullptr);
      // An invalid case must contain a '?', since strchr would otherwise return null and
      // std::string can't be built from that. The '?' itself counts as offset 0, so in "?Aq" the
      // 'q' is at 2.
      const std::string opts = strchr(c.name, '?');
      EXPECT_EQ(log.text(), "[E] invalid file string <" + opts + "> at " + std::to_string(c.at) + "\n");
    }
  }
  std::string buf;
  EngineLogCapture log;
  EXPECT_EQ(split_texture_name(nullptr, buf), nullptr);
  EXPECT_EQ(log.text(), "");
}

TEST(TextureNameTest, optionValuesFollowTheirDefaultsAndRules)
{
  TextureOptions o;
  ASSERT_EQ(parse_texture_options("", o), -1);
  EXPECT_EQ(o.flags, 6);
  EXPECT_EQ(o.mipKind, 1);
  EXPECT_EQ(o.mipNumber, 1);
  // Three one-digit values are packed into one number for a single check: 12 stands for 0, 1, 2.
  EXPECT_EQ(o.quality[0] * 100 + o.quality[1] * 10 + o.quality[2], 12);

  const struct
  {
    const char *opts;
    int m0, m1, m2;
  } modes[] = {{"Aw", 0, 0, 0}, {"Awc", 0, 2, 2}, {"Amcb", 1, 2, 3}, {"Ao", 4, 4, 4}};
  // The last mode given also fills the axes after it, so "Awc" yields 0, 2, 2.
  for (const auto &m : modes)
  {
    ASSERT_EQ(parse_texture_options(m.opts, o), -1) << m.opts;
    EXPECT_EQ(o.addrMode[0] * 100 + o.addrMode[1] * 10 + o.addrMode[2], m.m0 * 100 + m.m1 * 10 + m.m2)
        << m.opts;
  }

  ASSERT_EQ(parse_texture_options("Q3-1-5", o), -1);
  // The 1 is raised to the 3 before it, while the 5 is already higher and stays.
  EXPECT_EQ(o.quality[0] * 100 + o.quality[1] * 10 + o.quality[2], 335) << "later values are raised";
  ASSERT_EQ(parse_texture_options("P1T0X1Z0D", o), -1);
  // The defaults, 6 = 2 | 4, are both switched off by this text.
  EXPECT_EQ(o.flags, 1 | 8 | 16);
  ASSERT_EQ(parse_texture_options("B00fF10aB", o), -1);
  EXPECT_EQ(o.borderColor, 0x00ff10abu);
  ASSERT_EQ(parse_texture_options("L-99999999999999999999", o), -1) << "long numbers saturate";
  EXPECT_LT(o.lodBias, 0);
}
} // namespace
