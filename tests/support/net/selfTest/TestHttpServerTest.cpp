// The scripted HTTP double records what a real client put on the wire: method, target, headers,
// query and form parameters, raw bodies and multipart parts (in their order on the wire).
#include "support/net/TestHttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace
{

using Params = std::multimap<std::string, std::string>;
// A part as (name, file name, content type, content), comparable as a whole.
using PartRow = std::tuple<std::string, std::string, std::string, std::string>;

// Gives each test its own server and client, so recorded requests never carry over between tests.
// "/p" answers 201 rather than the default 200, which shows that the scripted reply was the one
// sent.
class TestHttpServerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(srv.ok());
    srv.reply("/p", {.status = 201, .body = "ok"});
    cli.set_connection_timeout(5);
    cli.set_read_timeout(10);
    cli.set_write_timeout(10);
  }

  // Must stay declared before cli, whose initializer reads the port of the running server.
  TestHttpServer srv;
  httplib::Client cli{"127.0.0.1", srv.port()};
};

std::vector<PartRow> rows(const std::vector<std::pair<std::string, TestHttpRequest::Part>> &parts)
{
  std::vector<PartRow> out;
  for (const auto &[name, p] : parts) out.emplace_back(name, p.filename, p.contentType, p.content);
  return out;
}

// A multimap iterates by sorted name and keeps entries of one name in insertion order, so these
// rows differ from the wire order when names were sent unsorted.
std::vector<PartRow> rows(const std::multimap<std::string, TestHttpRequest::Part> &parts)
{
  // The copy into a vector drops the const from the keys and selects the other overload.
  return rows(std::vector<std::pair<std::string, TestHttpRequest::Part>>(parts.begin(), parts.end()));
}

} // namespace

TEST_F(TestHttpServerTest, multipartPartsAreRecordedInWireOrderWithTheirFileFields)
{
  // The explicit length 10 keeps the leading NUL from ending the string. The bytes also hold a
  // line break followed by "--", which looks like the start of a boundary, and a byte that is not
  // valid UTF-8.
  const std::string bytes("\0bin\r\n--x\xff", 10);
  // Items are given as name, content, file name, content type, while a PartRow has the content
  // last. The names are unsorted and "alpha" comes twice, so wire order and name order give
  // different results.
  const httplib::MultipartFormDataItems items{{"zeta", "1", "", ""},
                                              {"alpha", bytes, "a.bin", "application/x-thing"},
                                              {"mid", "", "", ""},
                                              {"alpha", "second", "", ""}};
  auto res = cli.Post("/p?q=1", {}, items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "ok");

  const auto reqs = srv.requests("/p");
  ASSERT_EQ(reqs.size(), 1u);
  const TestHttpRequest &r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/p?q=1");
  EXPECT_EQ(rows(r.partSequence), (std::vector<PartRow>{{"zeta", "", "", "1"},
                                                        {"alpha", "a.bin", "application/x-thing", bytes},
                                                        {"mid", "", "", ""},
                                                        {"alpha", "", "", "second"}}));
  // The name-keyed view holds the same parts; parts of one name keep their order.
  EXPECT_EQ(rows(r.parts), (std::vector<PartRow>{{"alpha", "a.bin", "application/x-thing", bytes},
                                                 {"alpha", "", "", "second"},
                                                 {"mid", "", "", ""},
                                                 {"zeta", "", "", "1"}}));
  EXPECT_EQ(r.params, (Params{{"q", "1"}}));
  // The content of a multipart request is found in its parts; the raw body stays empty.
  EXPECT_EQ(r.body, "");
}

TEST_F(TestHttpServerTest, otherRequestsKeepTheirBodiesAndParameters)
{
  const std::string binary("a\0b\r\n\xff", 6);
  std::string big(3 << 20, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern so that a lost or doubled
  // block shows. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 modulo 256.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  // 4 + 10000 + 4 = 10008 bytes, more than 8 KiB (8192).
  const std::string longForm = "big=" + std::string(10000, 'x') + "&k=v";
  struct Case
  {
    const char *what;
    std::function<httplib::Result(httplib::Client &)> send;
    std::string method, body;
    Params params;
  };
  // Params is a multimap, so the order of different names does not matter, but values of one name
  // must come in the order sent: "a=1" before "a=2". Form fields are expected together with the
  // query's parameters, and the raw form text still in the body.
  const std::vector<Case> cases{
      {"GET with a query and a header",
       [](httplib::Client &c) {
         return c.Get("/p?x=1&x=2&y=a%20b", {{"X-Probe", "on"}});
       },
       "GET",
       "",
       {{"x", "1"}, {"x", "2"}, {"y", "a b"}}},
      {"binary body",
       [&](httplib::Client &c) { return c.Post("/p?q=1", binary, "application/octet-stream"); }, "POST",
       binary, Params{{"q", "1"}}},
      {"url-encoded form after a query",
       [](httplib::Client &c)
       { return c.Post("/p?q=1", "a=1&b=x%20y&a=2", "application/x-www-form-urlencoded"); },
       "POST",
       "a=1&b=x%20y&a=2",
       {{"q", "1"}, {"a", "1"}, {"a", "2"}, {"b", "x y"}}},
      {"url-encoded form longer than 8 KiB",
       [&](httplib::Client &c) { return c.Post("/p", longForm, "application/x-www-form-urlencoded"); },
       "POST", longForm, Params{{"big", std::string(10000, 'x')}, {"k", "v"}}},
      {"3 MiB body", [&](httplib::Client &c) { return c.Post("/p", big, "application/octet-stream"); },
       "POST", big, Params{}},
      {"chunked body",
       [](httplib::Client &c)
       {
         return c.Post(
             "/p",
             [](size_t offset, httplib::DataSink &sink)
             {
               // The provider is called with offset 0, 3 and 6: it writes "abc", then "def", then
               // ends the body. No length is given beforehand, so the client has to send it
               // chunked.
               if (offset < 6) return sink.write(offset == 0 ? "abc" : "def", 3);
               sink.done();
               return true;
             },
             "text/plain");
       },
       "POST",
       "abcdef",
       {}},
      {"POST without a body", [](httplib::Client &c) { return c.Post("/p"); }, "POST", "", Params{}},
      {"PUT with a body", [](httplib::Client &c) { return c.Put("/p", "put", "text/plain"); }, "PUT", "put",
       Params{}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The cases share one server and its list grows, so each case checks that exactly one request
    // was added and then looks at the last.
    const size_t before = srv.requests().size();
    auto res = c.send(cli);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, "ok");
    const auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), before + 1);
    const TestHttpRequest &r = reqs.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, "/p");
    // A plain comparison with the sizes as message keeps a failure from printing 3 MiB of binary
    // data.
    EXPECT_TRUE(r.body == c.body) << "body of " << r.body.size() << " bytes, expected " << c.body.size();
    EXPECT_EQ(r.params, c.params);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_TRUE(r.partSequence.empty());
  }
  const auto reqs = srv.requests();
  // The first case sent "X-Probe"; looking it up in lower case checks that names ignore case.
  EXPECT_EQ(reqs.front().header("x-probe"), "on");
  // Only the content-provider case may be chunked; the others know their body's length, or have
  // none.
  EXPECT_EQ(std::count_if(reqs.begin(), reqs.end(),
                          [](const TestHttpRequest &r)
                          { return r.header("Transfer-Encoding") == "chunked"; }),
            1);
}

TEST_F(TestHttpServerTest, brokenMultipartBodiesAreRefusedAndNotRecorded)
{
  struct Case
  {
    const char *what, *contentType, *body;
  };
  // The first body lacks the boundary parameter in its content type; the second names boundary "b"
  // but stops after "abc" without the closing "--b--".
  for (const Case &c : {Case{"no boundary", "multipart/form-data", "--b\r\n\r\n--b--\r\n"},
                        Case{"no closing boundary", "multipart/form-data; boundary=b",
                             "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc"}})
  {
    SCOPED_TRACE(c.what);
    auto res = cli.Post("/p", c.body, c.contentType);
    ASSERT_TRUE(res);
    // 400 instead of the scripted 201 shows that the reply set for "/p" was not used.
    EXPECT_EQ(res->status, 400);
  }
  EXPECT_TRUE(srv.requests().empty());
}
