#include "engine2/baseUtil/caseTables.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
int sign(int v)
{
  return (v > 0) - (v < 0);
}
} // namespace

TEST(CaseTablesTest, tablesFoldOnlyAsciiLetters)
{
  init_case_tables();
  for (int c = 0; c < 256; c++)
  {
    int up = (c >= 'a' && c <= 'z') ? c - 32 : c;
    int low = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(upper_case_of((unsigned char)c), up) << c;
    EXPECT_EQ(lower_case_of((unsigned char)c), low) << c;
  }
}

TEST(CaseTablesTest, strIcmpComparesThroughUpperCase)
{
  init_case_tables();
  struct Case
  {
    const char *a, *b;
    int expected; // exact value: upper(a[i]) - upper(b[i]) at the first difference
  } cases[] = {
      {"Base", "bASE", 0},
      {"", "", 0},
      {"a", "B", 'A' - 'B'},
      {"abc", "ab", 'C'},
      {"ab", "abc", -'C'},
      // '[' lies between the capitals and the small letters: folding to upper case puts it after 'a'.
      {"[", "a", '[' - 'A'},
      {"_x", "A", '_' - 'A'},
      // Bytes above 127 compare by value: UTF-8 "é" (C3 A9) and "É" (C3 89) differ.
      {"\xC3\xA9", "\xC3\x89", 0xA9 - 0x89},
      {"\xFF", "a", 0xFF - 'A'},
  };
  for (const Case &c : cases)
    EXPECT_EQ(str_icmp(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  // The comparison is antisymmetric.
  for (const Case &c : cases) EXPECT_EQ(sign(str_icmp(c.b, c.a)), -sign(c.expected)) << c.a;
}

TEST(CaseTablesTest, strLowerChangesOnlyAsciiCapitals)
{
  init_case_tables();
  // "ÀBC Straße ÉTÉ" in UTF-8: the accented capitals stay as they are.
  std::string text = "\xC3\x80"
                     "BC Stra\xC3\x9F"
                     "e \xC3\x89T\xC3\x89 [Z]";
  EXPECT_EQ(str_lower(text.data()), text.data());
  EXPECT_EQ(text, "\xC3\x80"
                  "bc stra\xC3\x9F"
                  "e \xC3\x89t\xC3\x89 [z]");
  EXPECT_EQ(str_lower(nullptr), nullptr);
}
