/*
 * Pins down the text rules for paths with tables of inputs and expected outputs, without touching
 * the disk. Simplifying rewrites the string in place, and the folder helper applies the same
 * clean-up before cutting off the file name.
 */
#include "engine2/osApiWrappers/simplifyPath.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The string keeps its old length after being shortened in place, so the result is rebuilt from
// c_str() up to the new terminator.
std::string simplified(const char *in)
{
  std::string s(in);
  simplify_path(s.data());
  return s.c_str();
}
} // namespace

TEST(SimplifyPathTest, normalisesSeparatorsDotsAndQuotes)
{
  // A ".." removes the folder before it and stays when none is left: in "a/../../b" the first
  // cancels a and the second remains, giving "../b". An opening quote goes together with the next
  // one, so a third is kept.
  struct Case
  {
    const char *in;
    const char *out;
  } cases[] = {
      {" \"C:\\Games\\.\\x\\..\\y//z.blk\" ", "C:/Games/y/z.blk"},
      {"./../a", "../a"},
      {"a/b/../../c", "c"},
      {"a/b/../c", "a/c"},
      {"a/b/..", "a/"},
      {"a/..", ""},
      {"../../a", "../../a"},
      {"a/../../b", "../b"},
      {"/../a", "/../a"},
      {"./././a", "a"},
      {"a/./b/.", "a/b/"},
      {"a/.b/c", "a/.b/c"},
      {"a/..b/c", "a/..b/c"},
      {"a//b///c", "a/b/c"},
      {"//a", "/a"},
      {"\\\\server\\share", "\\/server/share"},
      {"\t\r\n a/b \n", "a/b"},
      {"\"a\" b\"", "a b\""},
      {" \" x \" ", "x"},
      {"C:x/../y", "C:y"},
      {"http://host//a/../b", "http://host/b"},
      {"file://./a", "file://a"},
      {"verylongscheme://a/../b", "verylongscheme:/b"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(simplified(c.in), c.out) << "input: [" << c.in << "]";
  simplify_path(nullptr); // ignored: neither written nor read
}

TEST(SimplifyPathTest, appendSlashOnlyWhenMissing)
{
  // A backslash already counts as a separator, and an empty path stays empty, since a lone slash
  // would mean the root.
  struct Case
  {
    const char *in;
    const char *out;
  } cases[] = {{"a", "a/"}, {"a/", "a/"}, {"a\\", "a\\"}, {"", ""}};
  for (const Case &c : cases)
  {
    char buf[16] = {};
    snprintf(buf, sizeof(buf), "%s", c.in);
    path_append_slash(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(SimplifyPathTest, fileDirKeepsTheLastSeparator)
{
  struct Case
  {
    const char *in;
    const char *out;
  } cases[] = {
      {"C:\\a\\b.txt", "C:/a/"}, {"b.txt", ""}, {"C:b.txt", "C:"}, {"/x/y/../z.blk", "/x/"}, {"/f", "/"}};
  for (const Case &c : cases)
  {
    char buf[64];
    EXPECT_STREQ(get_file_dir(buf, c.in), c.out) << c.in;
  }
  // Output and input may be the same buffer.
  char same[] = "dir\\sub\\f.txt";
  EXPECT_STREQ(get_file_dir(same, same), "dir/sub/");
}
