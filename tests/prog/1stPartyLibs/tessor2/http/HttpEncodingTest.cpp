// The HTTP client's pure text work: form encoding, multipart bodies, header maps, array fields,
// masking of the verbose trace and URL splitting for pinning.
#include <gtest/gtest.h>

#include "tessor2/http/TsHttp.h"
#include "tessor2/http/internal/tsHttpLogMask.h"
#include "tessor2/http/tsCares.h"

namespace
{

// Copies by the view's length, so a zero byte inside the text is kept.
TsHttp::Bytes bytes(std::string_view s)
{
  return TsHttp::Bytes(s.begin(), s.end());
}

} // namespace

// A space turns into '+', while the other bytes outside letters and digits turn into '%' and two
// hex digits, so 0xc3 0xa9 gives %c3%a9. The zero-byte case needs its explicit length 2: built
// from the bare literal, the string would end at the zero and only test empty input.
TEST(HttpEncodingTest, encodeBytesKeepsOnlyLettersAndDigits)
{
  struct Case
  {
    std::string in, out;
  } cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"x y", "x+y"},
      {"1.5", "1%2e5"}, // unlike the URL encoder, '.' is encoded
      {"-_~", "%2d%5f%7e"},
      {"a&b=c", "a%26b%3dc"},
      {"\xc3\xa9", "%c3%a9"}, // bytes, lower-case hex
      {std::string("\0\xff", 2), "%00%ff"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(TsHttp::HttpReq::encodeBytes(c.in), c.out) << c.in;
}

TEST(HttpEncodingTest, encodeFieldsJoinsInByteOrderAndKeepsNames)
{
  TsHttp::Fields f{{"b", "x y"}, {"a", "1"}, {"my name", "v.1"}, {"\xc3\xa9", "z"}};
  // Sorted by bytes, "a" moves ahead of "b" and the name starting with 0xc3 goes last. Only values
  // are encoded: "my name" keeps its space while its value v.1 becomes v%2e1.
  EXPECT_EQ(TsHttp::HttpReq::encodeFields(f), "a=1&b=x+y&my name=v%2e1&\xc3\xa9=z");
  EXPECT_EQ(TsHttp::HttpReq::encodeFields({}), "");
}

TEST(HttpEncodingTest, multipartBodyHasPartsInNameOrderAndClosingLine)
{
  TsHttp::Parts parts;
  parts["g"] = {"g.bin", bytes(std::string("\x01\x00z", 3))};
  parts["f"] = {"", bytes("abc")};
  // A part with an empty file name gets just the disposition line; a file name adds the type and
  // transfer-encoding lines.
  std::string expected = "--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc\r\n"
                         "--B\r\nContent-Disposition: form-data; name=\"g\"; filename=\"g.bin\"\r\n"
                         "Content-Type: application/octet-stream\r\n"
                         "Content-Transfer-Encoding: binary\r\n\r\n" +
                         std::string("\x01\x00z", 3) + "\r\n--B--\r\n";
  EXPECT_EQ(TsHttp::HttpReq::buildMultipartBody(parts, "B"), expected);
}

TEST(HttpEncodingTest, headerMapSplitsAtFirstColonAndLaterLinesWin)
{
  // Two header blocks in one buffer, as a followed redirect yields. They merge into one map:
  // Location survives from the first block, while X-A is replaced by the second.
  TsHttp::Headers h = TsHttp::HttpReq::parseHeaders(
      bytes("HTTP/1.1 302 Found\r\nLocation: /b\r\nX-A: first\r\n\r\n"
            "HTTP/1.1 200 OK\r\nDate: Mon, 01 Jan 2018 10:00:00 GMT\r\nX-A:\t second \r\n"
            "x-a: other case\r\nEmpty:\r\n\r\n"));
  EXPECT_EQ(h["Date"], "Mon, 01 Jan 2018 10:00:00 GMT");
  EXPECT_EQ(h["X-A"], "second");
  EXPECT_EQ(h["x-a"], "other case");
  EXPECT_EQ(h["Location"], "/b");
  EXPECT_EQ(h["Empty"], "");
  // Checked with count first, because operator[] would insert an empty entry and make the next
  // line pass even if the status line had been dropped.
  ASSERT_TRUE(h.count("HTTP/1.1 200 OK"));
  EXPECT_EQ(h["HTTP/1.1 200 OK"], "");
  // The blank line that ends each block must not become an entry.
  EXPECT_FALSE(h.count(""));
}

TEST(HttpEncodingTest, addArrayFieldNumbersValuesInSetOrder)
{
  TsHttp::Fields f{{"keep", "1"}};
  TsHttp::addArrayField(f, "ids", {"b", "a", "c"});
  EXPECT_EQ(f, (TsHttp::Fields{{"keep", "1"}, {"ids[0]", "a"}, {"ids[1]", "b"}, {"ids[2]", "c"}}));
}

TEST(HttpEncodingTest, verboseTraceMasksSecrets)
{
  struct Case
  {
    std::string in, out;
  } cases[] = {
      {"GET /login?user=bob&password=hunter2&x=1 HTTP/1.1\r\n",
       "GET /login?user=bob&password=***&x=1 HTTP/1.1\r\n"},
      {"GET /a?access_token=abc.def#frag", "GET /a?access_token=***#frag"},
      {"/x?Code=123&TwoFactorCode=9 y", "/x?Code=***&TwoFactorCode=*** y"},
      {"Authorization: Bearer abc\r\n", "Authorization: ***\r\n"},
      {"cookie: sid=1; token=2\r\n", "cookie: ***\r\n"},
      {"Location: /next?secret=s\r\n", "Location: /next?secret=***\r\n"},
      {"Content-Length: 10\r\nX-A: b=c\r\n", "Content-Length: 10\r\nX-A: b=c\r\n"},
      {"token=", "token="},
  };
  // A masked parameter value ends at '&', '#' or a space, but a masked header loses its whole
  // value, so "sid=1; token=2" becomes a single ***. An empty value stays as it is.
  for (const Case &c : cases) EXPECT_EQ(tsHttpMaskSecrets(c.in), c.out) << c.in;
}

TEST(HttpEncodingTest, splitUrlForPinning)
{
  struct Case
  {
    std::string url, host, scheme;
  } cases[] = {
      {"https://h.example:8443/x", "h.example", "https"},
      {"http://h/x?y", "h", "http"},
      {"h.example/path", "h.example", "preset"},               // no "://": scheme untouched, host from start
      {"averyveryverylongscheme://h", "h", "averyveryverylo"}, // scheme cut to 15 bytes
      {"https://" + std::string(300, 'a'), std::string(255, 'a'), "https"},
  };
  for (const Case &c : cases)
  {
    // Preset anew for each case, so a scheme left untouched can be told from one set to empty.
    std::string host, scheme = "preset";
    tsCaresSplitUrl(c.url, host, scheme);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(scheme, c.scheme) << c.url;
  }
}
