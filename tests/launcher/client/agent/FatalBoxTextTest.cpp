/*
 * Checks how fatal_box_text joins a message, a fixed retry hint and an optional excerpt, with a
 * blank line between them. The excerpt is shortened only at line breaks and then ends in "...",
 * while the text as a whole has a byte limit.
 */
#include "agent/kernel/fatalBox.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// n lines "line1\n" ... "lineN" (no line break after the last).
std::string lines(int n)
{
  // lines(21) holds 20 breaks, one fewer than it takes to cut.
  std::string s;
  for (int i = 1; i <= n; i++) s += (i > 1 ? "\n" : "") + std::string("line") + std::to_string(i);
  return s;
}

TEST(FatalBoxTextTest, excerptIsCutAtItsTwentyFirstLineBreak)
{
  const std::string prefix = "broken\n\nPress Retry to restart";
  struct Case
  {
    const char *name;
    std::string excerpt;
    std::string shown; // after "\n\n"
  } cases[] = {
      {"empty", "", ""},
      {"21 lines", lines(21), lines(21)},
      {"22 lines", lines(22), lines(21) + "\n..."},
      {"21 lines and a break", lines(21) + "\n", lines(21) + "\n..."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fatal_box_text("broken", c.excerpt.c_str()), prefix + "\n\n" + c.shown) << c.name;
  EXPECT_EQ(fatal_box_text("broken", nullptr), prefix);
  EXPECT_EQ(fatal_box_text(nullptr, nullptr), "\n\nPress Retry to restart");
}

TEST(FatalBoxTextTest, excerptIsCutAtTheFirstLineBreakAfter4096Bytes)
{
  const std::string longLine(5000, 'x');
  // The first break past the limit is at byte 5006, so the long line stays whole.
  const std::string excerpt = "short\n" + longLine + "\nrest";
  EXPECT_EQ(fatal_box_text("m", excerpt.c_str()),
            "m\n\nPress Retry to restart\n\nshort\n" + longLine + "\n...");
  // A line break at byte 4095 is still before the limit; the next one cuts.
  const std::string early = std::string(4095, 'y') + "\nz\nrest";
  EXPECT_EQ(fatal_box_text("m", early.c_str()),
            "m\n\nPress Retry to restart\n\n" + std::string(4095, 'y') + "\nz\n...");
}

TEST(FatalBoxTextTest, textIsCutAt8191BytesOnACharacterBoundary)
{
  std::string message;
  while (message.size() < 9000) message += "Ё"; // two bytes each
  const std::string text = fatal_box_text(message.c_str(), nullptr);
  EXPECT_LE(text.size(), 8191u);
  EXPECT_GE(text.size(), 8190u);
  // The bounds leave 8190 or 8191, and an even size rules out half a character.
  EXPECT_EQ(text.size() % 2, 0u);
}
} // namespace
