/*
 * Checks String at its edges: a count that includes the terminator, exact sizing on assignment,
 * growth on insertion, and which allocator owns the block after formatting or copying. A string
 * without text has size 0, any other has its length plus one. CountingAlloc serves as a second
 * allocator, so live() shows whether blocks went back to where they came from.
 */
#include "countingAlloc.h"

#include "engine2/baseUtil/talString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

TEST(StringTest, countIncludesTheTerminator)
{
  // Null and "" both give a count of 0, not 1, so size() - 1 is no substitute for length() here.
  String empty, abc("abc"), none((const char *)nullptr), blank("");
  EXPECT_EQ(empty.size(), 0);
  EXPECT_STREQ(empty.str(), "");
  EXPECT_EQ(abc.size(), 4);
  EXPECT_EQ(abc.capacity(), 4);
  EXPECT_EQ(abc.length(), 3);
  EXPECT_STREQ(abc, "abc");
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(blank.size(), 0);
  EXPECT_EQ(abc.getAllocator(), string_allocator);
}

TEST(StringTest, assignmentSizesExactlyAndEmptyTextKeepsTheStorage)
{
  CountingAlloc a;
  String s("ab", &a);
  s = "a longer text";
  EXPECT_STREQ(s, "a longer text");
  EXPECT_EQ(s.capacity(), 14);
  char *storage = s.data;
  s = "short";
  EXPECT_EQ(s.data, storage);
  EXPECT_EQ(s.size(), 6);
  s = "";
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.data, storage);
  EXPECT_EQ(s.data[0], 0);
  EXPECT_STREQ(s.str(), "");
  s = "xyz";
  s = s.str() + 1; // a part of its own text
  EXPECT_STREQ(s, "yz");
}

TEST(StringTest, appendAndInsert)
{
  String s("ab");
  // The result is the position where the new text starts. A null source with a count appends
  // blanks, so two letters become five characters and size 6.
  EXPECT_EQ(s.append(nullptr, 3), 2);
  EXPECT_STREQ(s, "ab   ");
  EXPECT_EQ(s.size(), 6);
  EXPECT_EQ(s.append("x", 0), 5); // nothing appended: count - 1

  String e;
  EXPECT_EQ(e.append("hello", 3), 0);
  EXPECT_STREQ(e, "hel");
  EXPECT_EQ(e.size(), 4);
  EXPECT_EQ(e.capacity(), 4);
  EXPECT_EQ(e.append("lo"), 3);
  EXPECT_STREQ(e, "hello");
  EXPECT_EQ(e.capacity() % 8, 0); // grown by the tab insert with step 8

  // Positions are clamped to the text: -3 becomes 0 and 100 becomes the length, 6 for "[hello".
  EXPECT_EQ(e.insert(-3, "[", 1), 0);
  EXPECT_EQ(e.insert(100, "]", 1), 6);
  EXPECT_EQ(e.insert(3, nullptr, 2), 3);
  EXPECT_STREQ(e, "[he  llo]");
  EXPECT_EQ(e.insert(4, "zz", 0), 4);
  EXPECT_EQ(e.insert(100, "zz", -1), 9);

  String self("abc");
  // The source lies in the block that has to grow, so its characters must survive the move: 3,
  // then 6, then 12.
  self.append(self.str(), 3);
  self.append(self.str(), 6);
  EXPECT_STREQ(self, "abcabcabcabc");
}

TEST(StringTest, printfMovesTheTextToTheStringAllocatorAndSizesExactly)
{
  CountingAlloc a;
  String s("old text", &a);
  EXPECT_EQ(s.printf("%d-%s", 42, "x"), 4);
  EXPECT_STREQ(s, "42-x");
  EXPECT_EQ(s.getAllocator(), string_allocator);
  EXPECT_EQ(s.size(), 5);
  EXPECT_EQ(s.capacity(), 9); // large enough already: kept
  EXPECT_EQ(a.live(), 0);     // the old block was freed through the old allocator

  String k("text", &a);
  EXPECT_EQ(k.printf_keep_alloc("%s!", "longer text"), 12);
  EXPECT_STREQ(k, "longer text!");
  EXPECT_EQ(k.getAllocator(), &a);
  EXPECT_EQ(k.capacity(), 13);

  // The result counts the appended characters alone; the capacity goes from 13 to exactly 15.
  EXPECT_EQ(k.aprintf(" %d", 7), 2);
  EXPECT_STREQ(k, "longer text! 7");
  EXPECT_EQ(k.capacity(), 15);
  String empty;
  EXPECT_EQ(empty.aprintf("%s", "x"), 1);
  EXPECT_STREQ(empty, "x");
}

TEST(StringTest, nullptrFollowedByACountIsPrintedNotTakenForAnArgumentArray)
{
  char expected[64];
  snprintf(expected, sizeof(expected), "%p|%d", (void *)nullptr, 5);
  String s;
  EXPECT_EQ(s.printf("%p|%d", nullptr, 5), (int)strlen(expected));
  EXPECT_STREQ(s, expected);
  s.aprintf("%p|%d", nullptr, 6);
  // The string is both target and argument: "(nil)|5(nil)|6" is read before the new text replaces
  // it.
  s.printf_keep_alloc("%s|%p|%d", s, nullptr, 7);
  EXPECT_EQ(std::string(s.str()), std::string(expected) + "(nil)|6|(nil)|7");
  // An argument array with its count still goes to the array overloads.
  const TalunSafeArg args[] = {8};
  s.printf("%d", args, 1);
  EXPECT_STREQ(s, "8");
}

TEST(StringTest, printfMayUseItsOwnTextAsAnArgument)
{
  String s("abc");
  s.printf("%s-%s", s, s);
  EXPECT_STREQ(s, "abc-abc");
  s.aprintf("+%s", s);
  EXPECT_STREQ(s, "abc-abc+abc-abc");
}

TEST(StringTest, formattingConstructorsAndPrintfNew2)
{
  String f(0, "%d:%s", 5, "five");
  EXPECT_STREQ(f, "5:five");
  EXPECT_EQ(f.getAllocator(), string_allocator);
  String p = String::printfNew2("%s/%s", "root", "file.blk");
  EXPECT_STREQ(p, "root/file.blk");
  EXPECT_EQ(p.size(), 14);
}

TEST(StringTest, copyKeepsTheAllocatorAndTheExactCount)
{
  // Declared outside the inner block so that it outlives the strings using it, and live() is read
  // after their destructors have run.
  CountingAlloc a;
  {
    String s("copy me", &a);
    s.append("!!!");
    String c(s);
    EXPECT_EQ(c.getAllocator(), &a);
    EXPECT_EQ(c.capacity(), c.size());
    EXPECT_STREQ(c, "copy me!!!");
    String assigned;
    assigned = s;
    EXPECT_STREQ(assigned, "copy me!!!");
    EXPECT_EQ(assigned.getAllocator(), string_allocator);
  }
  EXPECT_EQ(a.live(), 0);
}
