/*
 * Checks the engine's formatter against a table of formats, arguments and expected texts. For each
 * row print_fmt must produce the text and count_len must predict its length. Plain conversions
 * take their expected text from the C library, while the engine's own forms and its handling of
 * mismatched or missing arguments are spelt out. The remaining tests cover short buffers, the
 * stored argument types and the assertions raised for bad input.
 */
#include "assertRecorder.h"

#include "engine2/baseUtil/safeArg.h"
#include "engine2/baseUtil/talString.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The C library's output for a plain conversion: the oracle of the cases below.
std::string libc(const char *fmt, ...)
{
  // Output longer than 511 characters would be cut here, so the table's rows must stay shorter.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// An argument made from one of these structures holds its address, as the "%s|%d" row shows, so
// they live at namespace scope and outlast the table that cases() returns.
const Point2 P2{1.5f, -2.25f};
const Point3 P3{1, 2, 3};
const Point4 P4{1, 2, 3, 4};
const IPoint2 IP2{1, -2};
const IPoint3 IP3{1, 2, 3};
const IPoint4 IP4{4, 3, 2, 1};
const Color3 C3{0.5f, 0.25f, 1};
// The last component, 0.125, lies exactly between two 2-digit values and prints as 0.12, because
// an exact tie rounds to the even digit.
const Color4 C4{0.5f, 0.25f, 1, 0.125f};
const BBox2 BB2{{{0, 1}, {2, 3}}};
const BBox3 BB3{{{0, 1, 2}, {3, 4, 5}}};
const IBBox2 IBB2{{{0, -1}, {2, 3}}};
const IBBox3 IBB3{{{0, 1, 2}, {3, 4, 5}}};
const TMatrix TM{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}}};
// The top byte is alpha but is printed last: 0x80, 0xFF, 0x00, 0x10 appear as (255,0,16,128).
const E3DCOLOR COLOR{0x80FF0010};
int object;

struct Case
{
  const char *fmt;
  std::vector<TalunSafeArg> args;
  std::string expected;
};

std::vector<Case> cases()
{
  const void *ptr = &object;
  // A conversion that cannot be carried out still uses up its argument, which keeps the later ones
  // aligned: in "100% sure %d" with 1 and 2, the "% " takes the 1 and "%d" prints 2. A missing
  // argument gives a marker for "%s" but leaves "%@" and "%~p2" as written. Doubles printed with
  // "%d" are cut towards zero and limited to the int range, so -2.9 gives -2 and 1e300 gives
  // 2147483647.
  return {
      // Plain conversions print as the C library prints them.
      {"%d|%5d|%-5d|%+d|%05d", {1, 2, 3, 4, -5}, libc("%d|%5d|%-5d|%+d|%05d", 1, 2, 3, 4, -5)},
      {"%x %X %#o %u", {255, 255, 8, 7u}, libc("%x %X %#o %u", 255, 255, 8, 7u)},
      {"%lld %llx",
       {INT64_MIN, UINT64_MAX},
       libc("%lld %llx", (long long)INT64_MIN, (unsigned long long)UINT64_MAX)},
      {"%ld %lu %zu %jd",
       {1LL << 40, 1ULL << 41, size_t(1) << 42, -(1LL << 43)},
       libc("%lld %llu %llu %lld", 1LL << 40, 1ULL << 41, 1ULL << 42, -(1LL << 43))},
      {"%hhd %hu", {300, 70000}, libc("%hhd %hu", 300, 70000)},
      {"%5.2f|%e|%G|%a|%-8.3g|",
       {3.14159, 1234.5, 0.00001, 1.0, 2.0 / 3},
       libc("%5.2f|%e|%G|%a|%-8.3g|", 3.14159, 1234.5, 0.00001, 1.0, 2.0 / 3)},
      {"[%10s][%-4s][%.2s]", {"right", "l", "cut"}, libc("[%10s][%-4s][%.2s]", "right", "l", "cut")},
      {"%c%c", {'o', 'k'}, "ok"},
      {"%p", {ptr}, libc("%p", ptr)},
      {"%*d|%-*d|%.*f", {5, 42, 4, 7, 2, 3.14159}, libc("%*d|%-*d|%.*f", 5, 42, 4, 7, 2, 3.14159)},
      {"%*.*f", {8, 3, 2.5}, libc("%*.*f", 8, 3, 2.5)},
      // Integers without a 64-bit length print their low 32 bits.
      {"%d %u", {(1LL << 32) + 5, -1}, "5 4294967295"},
      // Windows length modifiers.
      {"%I64d %I64x %I32d", {1LL << 40, 1LL << 36, 77}, libc("%lld %llx %ld", 1LL << 40, 1LL << 36, 77L)},
      // "%p" prints the whole 64-bit value, also for an integer argument.
      {"%p", {0x123456789abcLL}, libc("%p", (void *)0x123456789abcLL)},
      // Type adaptation.
      {"%s", {42}, "42"},
      {"%d", {2.9}, "2"},
      {"%d", {-2.9}, "-2"},
      {"%d", {1e300}, "2147483647"},
      {"%f", {3}, "3.000000"},
      {"%f|%g", {"text", E3DCOLOR{1}}, "text|"},
      {"%d|%x", {"text", 1.5}, "text|1"},
      {"%s", {2.5}, "2.5"},
      {"%s|%d", {P3, P3}, libc("%p|%p", (const void *)&P3, (const void *)&P3)},
      {"%p", {2.5}, "2.5"},
      {"%Lf %lf", {1.5, 2.5}, "1.500000 2.500000"},
      {"%ls %lc", {"wide", 'A'}, "wide A"},
      // Natural forms.
      {"%@ %@ %@ %@", {7, 2.5, "s", COLOR}, "7 2.5 s (255,0,16,128)"},
      {"%@", {P2}, "(1.500,-2.250)"},
      {"%@ %@", {P3, P4}, "(1.000,2.000,3.000) (1.000,2.000,3.000,4.000)"},
      {"%@ %@ %@", {IP2, IP3, IP4}, "(1,-2) (1,2,3) (4,3,2,1)"},
      {"%@ %@", {C3, C4}, "(0.50,0.25,1.00) (0.50,0.25,1.00,0.12)"},
      {"%@", {TM}, "{(1.000,0.000,0.000) (0.000,1.000,0.000) (0.000,0.000,1.000) (10.000,20.000,30.000)}"},
      {"%@ %@", {BB2, BB3}, "(0.000,1.000)-(2.000,3.000) (0.000,1.000,2.000)-(3.000,4.000,5.000)"},
      {"%@ %@", {IBB2, IBB3}, "(0,-1)-(2,3) (0,1,2)-(3,4,5)"},
      {"%@", {ptr}, libc("%p", ptr)},
      {"%d %@", {1}, "1 %@"},
      // Typed "%~" forms.
      {"%~p3", {P3}, "(1.000,2.000,3.000)"},
      {"%~p2 %~p4 %~bb2 %~bb3",
       {IP2, P4, IBB2, BB3},
       "(1,-2) (1.000,2.000,3.000,4.000) (0,-1)-(2,3) (0.000,1.000,2.000)-(3.000,4.000,5.000)"},
      {"%~tm", {TM}, "{(1.000,0.000,0.000) (0.000,1.000,0.000) (0.000,0.000,1.000) (10.000,20.000,30.000)}"},
      {"%~c4 %~c4 %~c3", {COLOR, C4, C3}, "(255,0,16,128) (0.50,0.25,1.00,0.12) (0.50,0.25,1.00)"},
      {"%~p3 %d", {5, 6}, "%~p3 6"},
      {"%~xx %d", {5}, "%~xx 5"},
      {"%d %~p2", {5}, "5 %~p2"},
      // Missing arguments and the '%' / ' ' conversions become markers.
      {"%d %s", {7}, "7 ~(%s)~"},
      {"%5% %d", {1, 2}, "~(%5%)~ 2"},
      {"100% sure %d", {1, 2}, "100~(% )~sure 2"},
      {"%%", {1}, "%"},
      {"50%", {1}, "50"},
      // Conversions the C library must never see are written as markers and consume one argument.
      {"%n %d", {1, 2}, "~(%n )~2"},
      {"%1$d|%d", {1, 2}, "~(%1$d)~|2"},
      {"%'d|%d", {1, 2}, "~(%'d)~|2"},
      {"%***d|%d", {1, 2}, "~(%***d)~|2"},
      {"%Id|%d", {1, 2}, "~(%Id)~|2"},
      {"%ll5d|%d", {1, 2}, "~(%ll5d)~|2"},
      {"%n!", {1}, "n!"},
      // Without arguments the format is plain text.
      {"100%% sure", {}, "100%% sure"},
      {"50%", {}, "50%"},
      {"%d %s", {}, "%d %s"},
  };
}
} // namespace

TEST(SafeArgTest, printFmtAndCountLenAgreeWithTheExpectedTextForEveryCase)
{
  for (const Case &c : cases())
  {
    // No arguments are passed as null with count 0, the case in which the format is copied as
    // plain text and even "%%" stays doubled.
    const TalunSafeArg *args = c.args.empty() ? nullptr : c.args.data();
    int count = (int)c.args.size();
    char buf[512];
    int n = TalunSafeArg::print_fmt(buf, sizeof(buf), c.fmt, args, count);
    EXPECT_EQ(std::string(buf), c.expected) << "format: " << c.fmt;
    // The length leaves out the terminator, so a buffer sized from count_len needs one byte more.
    EXPECT_EQ(n, (int)c.expected.size()) << "format: " << c.fmt;
    EXPECT_EQ(TalunSafeArg::count_len(c.fmt, args, count), (int)c.expected.size()) << "format: " << c.fmt;
  }
}

TEST(SafeArgTest, outputIsCutAtTheBufferEndAndAlwaysTerminated)
{
  TalunSafeArg text[] = {"0123456789abc"};
  char buf[10];
  // The result is the number of characters written, 9 plus the terminator in 10 bytes, and not the
  // full 13 that snprintf would return.
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, sizeof(buf), "%s", text, 1), 9);
  EXPECT_STREQ(buf, "012345678");

  TalunSafeArg n[] = {12345};
  // A number may be cut in the middle: six bytes hold "ab", three digits of 12345 and the
  // terminator.
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 6, "ab%dcd", n, 1), 5);
  EXPECT_STREQ(buf, "ab123");
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 5, "plain text", nullptr, 0), 4);
  EXPECT_STREQ(buf, "plai");
  // The count decides, not the pointer: with count 0 the format is plain text of four characters
  // although an array is passed.
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 6, "x %s", n, 0), 4);
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 6, "%d %s", n, 1), 5);
  EXPECT_STREQ(buf, "12345");
  // One byte has room only for the terminator. With size 0 below not even that may be written, so
  // the 'z' must survive.
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 1, "%d", n, 1), 0);
  EXPECT_STREQ(buf, "");
  buf[0] = 'z';
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, 0, "%d", n, 1), 0);
  EXPECT_EQ(buf[0], 'z');
}

TEST(SafeArgTest, widthBeyondWhatTheLibraryAcceptsPrintsNothingConsistently)
{
  TalunSafeArg n[] = {1, 2};
  char buf[32];
  // The width is 2 to the power of 32, which does not fit an int. The conversion prints nothing
  // but still takes its argument, so "%d" gets the 2, and counting and printing must agree on the
  // length.
  int len = TalunSafeArg::count_len("%4294967296d|%d", n, 2);
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, sizeof(buf), "%4294967296d|%d", n, 2), len);
  EXPECT_STREQ(buf, "|2");
}

TEST(SafeArgTest, stringArgumentsPointAtTheTextOrAtAnEmptyText)
{
  String empty, abc("abc");
  TalunSafeArg args[] = {empty, abc};
  EXPECT_EQ(args[0].type, TalunSafeArg::TYPE_STR);
  EXPECT_STREQ(args[0].value.s, "");
  // Compares pointers, not text: the argument refers to the string's own storage, so the String
  // must outlive it.
  EXPECT_EQ(args[1].value.s, abc.str());
}

TEST(SafeArgTest, everyIntegerTypeIsAnIntegerArgument)
{
  enum Plain
  {
    PLAIN = 3
  };
  enum class Scoped : unsigned char
  {
    S = 200
  };
  // Values are widened with their own signedness: an unsigned char of 255 stays 255 and a short of
  // -1 stays -1. The scoped enum goes through its unsigned underlying type and gives 200.
  TalunSafeArg args[] = {(char)'a', (unsigned char)255, (short)-1, (unsigned short)65535, 1u, -2L, 3UL, true,
                         PLAIN,     Scoped::S};
  for (const TalunSafeArg &a : args) EXPECT_EQ(a.type, TalunSafeArg::TYPE_INT);
  EXPECT_EQ(args[1].value.i, 255);
  EXPECT_EQ(args[2].value.i, -1);
  EXPECT_EQ(args[9].value.i, 200);
  EXPECT_EQ(TalunSafeArg(1.5f).type, TalunSafeArg::TYPE_DOUBLE);
  EXPECT_EQ(TalunSafeArg((const void *)nullptr).type, TalunSafeArg::TYPE_PTR);
  EXPECT_EQ(TalunSafeArg(nullptr).type, TalunSafeArg::TYPE_PTR);
}

TEST(SafeArgTest, unknownArgumentTypeAndStarInPointerConversionAreReported)
{
  AssertRecorder rec;
  TalunSafeArg bad = 0;
  // No argument type has this number. The argument prints nothing but is still used up, so the
  // result is "[]5" with a length of 3.
  bad.type = 99;
  TalunSafeArg args[] = {bad, 5};
  char buf[64];
  EXPECT_EQ(TalunSafeArg::print_fmt(buf, sizeof(buf), "[%@]%d", args, 2), 3);
  EXPECT_STREQ(buf, "[]5");
  EXPECT_EQ(TalunSafeArg::count_len("[%@]%d", args, 2), 3);
  // One report comes from printing and one from counting, in the order of the calls above.
  ASSERT_EQ(AssertRecorder::failures.size(), 2u);
  EXPECT_EQ(AssertRecorder::failures[0].expr, "0");
  EXPECT_EQ(AssertRecorder::failures[0].func, "TalunSafeArg::print_fmt");
  // The reported line is compared exactly, so the assertion in the formatter has to keep reporting
  // this number.
  EXPECT_EQ(AssertRecorder::failures[0].line, 508);
  EXPECT_EQ(AssertRecorder::failures[1].func, "TalunSafeArg::count_len");
  EXPECT_EQ(AssertRecorder::failures[1].line, 292);

  // The recorder's list is shared, so it is emptied before the next count.
  AssertRecorder::failures.clear();
  TalunSafeArg p[] = {20, (const void *)&object};
  TalunSafeArg::print_fmt(buf, sizeof(buf), "%*p", p, 2);
  // The width argument is reported but still applied, giving the same padded pointer as the C
  // library.
  EXPECT_EQ(std::string(buf), libc("%*p", 20, (const void *)&object));
  ASSERT_EQ(AssertRecorder::failures.size(), 1u);
  EXPECT_EQ(AssertRecorder::failures[0].expr, "cwp[0] == 0");
}
