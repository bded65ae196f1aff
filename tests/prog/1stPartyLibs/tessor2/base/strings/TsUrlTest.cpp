/*
 * Runs the URL text helpers over tables of inputs and expected results. They work on plain
 * strings, so the tables also fix what happens to URLs with no scheme, no path or no characters.
 * Getters and setters share one view of a URL: the host excludes the port, and replacing the host
 * leaves scheme, port and path alone.
 */
#include "tessor2/base/tsUrl.h"

#include <gtest/gtest.h>

TEST(TsUrlTest, appendAndJoin)
{
  struct Case
  {
    std::string url, part, out;
  };
  // clang-format off
  const Case cases[] = {
      {"a/", "/b", "a//b"}, // both slashes are kept
      {"a", "b", "a/b"},
      {"", "b", "b"},
      {"a", "", "a"},
      {"a/", "b", "a/b"},
      {"a", "/b", "a/b"},
      {"http://h", "x?q=1", "http://h/x?q=1"},
  };
  // clang-format on
  for (const Case &c : cases)
  {
    EXPECT_EQ(tsUrlJoin(c.url, c.part), c.out);
    // Appending works in place, so it gets a copy and must agree with the join for the same pair.
    std::string u = c.url;
    tsUrlAppend(u, c.part);
    EXPECT_EQ(u, c.out);
  }
}

TEST(TsUrlTest, partsTable)
{
  // "h:80/x" has no "://", so stripping leaves it whole although the getter reports "h" as its
  // scheme. The origin drops the port but keeps user text, as in "user@host".
  struct Case
  {
    std::string url, host, stripped, scheme, origin;
  };
  const Case cases[] = {
      {"sch://h:8080/x", "h", "h:8080/x", "sch", "sch://h"},
      {"h/p", "h", "h/p", "", "h"},
      {"sch://h/a:b", "h", "h/a:b", "sch", "sch://h"},
      {"sch://h", "h", "h", "sch", "sch://h"},
      {"h:80/x", "h", "h:80/x", "h", "h"}, // the first colon decides the scheme
      {"sch://h:8080/x?q", "h", "h:8080/x?q", "sch", "sch://h"},
      {"https://user@host/", "user@host", "user@host/", "https", "https://user@host"},
      {"", "", "", "", ""},
      {"sch://", "", "", "sch", "sch://"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(tsUrlGetHost(c.url), c.host) << c.url;
    EXPECT_EQ(tsUrlStripScheme(c.url), c.stripped) << c.url;
    EXPECT_EQ(tsUrlGetScheme(c.url), c.scheme) << c.url;
    EXPECT_EQ(tsUrlGetOrigin(c.url), c.origin) << c.url;
  }
}

TEST(TsUrlTest, settersTable)
{
  struct Case
  {
    std::string url, value, out;
  };
  const Case hostCases[] = {
      {"sch://h:8080/x", "k", "sch://k:8080/x"},
      {"sch://h", "longer.host", "sch://longer.host"},
      {"h/x", "k", "k/x"},
      {"", "k", ""}, // an empty URL stays empty
  };
  for (const Case &c : hostCases)
  {
    std::string u = c.url;
    tsUrlSetHost(u, c.value);
    EXPECT_EQ(u, c.out) << c.url;
  }
  // The scheme may be given with or without "://", and the separator is not doubled. "h:80/x" gets
  // the prefix as a whole: here "h" is not taken for an old scheme.
  const Case schemeCases[] = {
      {"h/x", "sch", "sch://h/x"},
      {"old://h/x", "sch", "sch://h/x"},
      {"old://h/x", "sch://", "sch://h/x"},
      {"", "sch", "sch://"}, // the scheme is put in front even of an empty URL
      {"h:80/x", "https", "https://h:80/x"},
  };
  for (const Case &c : schemeCases)
  {
    std::string u = c.url;
    tsUrlSetScheme(u, c.value);
    EXPECT_EQ(u, c.out) << c.url;
  }
}

TEST(TsUrlTest, encodeKeepsOnlyAlphanumericsAndDot)
{
  struct Case
  {
    std::string in, out;
  };
  // Encoding goes byte by byte with lowercase hex digits, and a space becomes "+". The explicit
  // length of 2 keeps the zero byte in its string.
  const Case cases[] = {
      {"a b-c", "a+b%2dc"},
      {"\xC3\xA9", "%c3%a9"},
      {"v1.2.3", "v1.2.3"}, // the dot is kept
      {"_~*/?&=%", "%5f%7e%2a%2f%3f%26%3d%25"},
      {"", ""},
      {std::string("\0\xFF", 2), "%00%ff"},
      {"AZaz09", "AZaz09"},
  };
  for (const Case &c : cases) EXPECT_EQ(tsUrlEncode(c.in), c.out);
}
