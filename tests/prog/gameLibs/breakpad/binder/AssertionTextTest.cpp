#include "gameLibs/breakpad/binder/internal/assertionText.h"

#include <gtest/gtest.h>

using breakpad::detail::AssertionText;
using breakpad::detail::fatal_error_expression;
using breakpad::detail::make_assertion_text;

namespace
{
TEST(AssertionTextTest, expressionStartsAtTheFileNameBeforeTheFirstComma)
{
  struct Case
  {
    const char *text;
    const char *expected;
  };
  const Case cases[] = {
      {"C:\\src\\x.cpp,12: bad", "x.cpp,12: bad"},
      {"prog/engine2/a.cpp,7:\n    boom", "a.cpp,7:\n    boom"},
      {"no comma at all in C:\\dir\\f.cpp", "no comma at all in C:\\dir\\f.cpp"},
      {"x.cpp,12: see a/b and c\\d", "x.cpp,12: see a/b and c\\d"}, // separators after the comma stay
      {"/lead/,", ","},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(fatal_error_expression(c.text), c.expected) << c.text;
  EXPECT_EQ(fatal_error_expression(nullptr), "");
}

std::u16string field(const char16_t (&f)[128])
{
  size_t n = 0;
  while (n < 128 && f[n]) n++;
  return std::u16string(f, n);
}

TEST(AssertionTextTest, fieldsAreUtf16AndCutAt128Units)
{
  AssertionText a;
  make_assertion_text("C:\\src\\x.cpp,12: b\xC3\xA4"
                      "d",
                      "prog/x.cpp", 12, a);
  EXPECT_EQ(field(a.expression), u"x.cpp,12: b\u00e4d");
  EXPECT_EQ(field(a.function), u"prog/x.cpp");
  EXPECT_EQ(field(a.file), u"");
  EXPECT_EQ(a.line, 12u);

  // 130 characters fill the field without a terminator.
  make_assertion_text(std::string(130, 'e').c_str(), "", 1, a);
  EXPECT_EQ(field(a.expression), std::u16string(128, u'e'));

  // A character beyond the basic plane that would straddle the end is left out whole.
  std::string text(127, 'e');
  text += "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units, the 128th and the 129th
  make_assertion_text(text.c_str(), nullptr, 0, a);
  EXPECT_EQ(field(a.expression), std::u16string(127, u'e'));
  EXPECT_EQ(field(a.function), u"");
}
} // namespace
