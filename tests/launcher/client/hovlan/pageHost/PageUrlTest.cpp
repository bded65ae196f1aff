#include "hovlan/pageHost/internal/pageUrl.h"

#include <gtest/gtest.h>

TEST(PageUrlTest, fileAddressesNameAFileOrAnEntryOfAZipArchive)
{
  // Only a path ending in .zip, in any letter case, has its fragment read as an entry; for
  // page.html#section the fragment is dropped. Without a fragment, zip is false even for
  // scapp.zip. Escapes are decoded after the split, so %23 becomes a '#' within the entry name,
  // and a '%' that starts no escape stays as it is. A host other than localhost is refused.
  struct Case
  {
    const char *url;
    bool ok;
    const char *path;
    const char *entry;
    bool zip;
  } cases[] = {
      {"file:///opt/vornak/scapp.zip#main.htm", true, "/opt/vornak/scapp.zip", "main.htm", true},
      // A folder with a blank and a '#': the split is at the last '#'.
      {"file:///tmp/dir with blank#hash/scapp.zip#main.htm", true, "/tmp/dir with blank#hash/scapp.zip",
       "main.htm", true},
      {"file:///tmp/a%20b/scapp.zip#sub/page%231.htm", true, "/tmp/a b/scapp.zip", "sub/page#1.htm", true},
      {"FILE://localhost/opt/x/Pages.ZIP#a.htm", true, "/opt/x/Pages.ZIP", "a.htm", true},
      {"file:///opt/x/page.html#section", true, "/opt/x/page.html", "", false},
      {"file:///opt/x/page.html", true, "/opt/x/page.html", "", false},
      {"file:///opt/x/scapp.zip", true, "/opt/x/scapp.zip", "", false},
      {"file:///opt/100%/page.html", true, "/opt/100%/page.html", "", false},
      {"file://relative/scapp.zip#main.htm", false, "", "", false},
      {"file://", false, "", "", false},
      {"http://host/scapp.zip#main.htm", false, "", "", false},
  };
  for (const Case &c : cases)
  {
    std::optional<FileUrl> f = parse_file_url(c.url);
    // Stops the test on a mismatch, so the fields are never read from an empty optional. Rows that
    // are rightly refused have no fields to compare and are skipped.
    ASSERT_EQ(f.has_value(), c.ok) << c.url;
    if (!f) continue;
    EXPECT_EQ(f->path, c.path) << c.url;
    EXPECT_EQ(f->entry, c.entry) << c.url;
    EXPECT_EQ(f->zip, c.zip) << c.url;
  }
}

TEST(PageUrlTest, hostAddressesGiveTheArchiveAndTheDecodedEntry)
{
  // The host is put in lower case, while the entry keeps its letters. Query and fragment are cut
  // off: logo%20big.png?x=1#top becomes "logo big.png". A missing entry is accepted as empty, a
  // missing host is not.
  struct Case
  {
    const char *url;
    bool ok;
    const char *host;
    const char *entry;
  } cases[] = {
      {"this://app/main.htm", true, "app", "main.htm"},
      {"this://SCAPP/images/logo%20big.png?x=1#top", true, "scapp", "images/logo big.png"},
      {"this://zip3/", true, "zip3", ""},
      {"this://app", true, "app", ""},
      {"this:///main.htm", false, "", ""},
      {"file:///main.htm", false, "", ""},
  };
  for (const Case &c : cases)
  {
    std::optional<InternalUrl> u = parse_internal_url(c.url);
    ASSERT_EQ(u.has_value(), c.ok) << c.url;
    if (!u) continue;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->entry, c.entry) << c.url;
  }
  // An entry name comes back through the address unchanged.
  for (const char *entry : {"main.htm", "a b/c#d%e.htm", "Привет.htm", "x?y.js"})
    EXPECT_EQ(parse_internal_url("this://scapp/" + percent_encode_path(entry))->entry, entry);
}

TEST(PageUrlTest, webAddressesAndContentTypes)
{
  EXPECT_TRUE(is_web_url("https://example.test/x"));
  EXPECT_TRUE(is_web_url("HTTP://127.0.0.1:8080"));
  EXPECT_FALSE(is_web_url("https:///x"));
  EXPECT_FALSE(is_web_url("https://"));
  EXPECT_FALSE(is_web_url("ftp://example.test/"));
  EXPECT_FALSE(is_web_url("javascript:alert(1)"));
  EXPECT_FALSE(is_web_url("file:///etc/passwd"));
  EXPECT_STREQ(content_type_for("main.htm"), "text/html");
  EXPECT_STREQ(content_type_for("IMAGES/LOGO.PNG"), "image/png");
  EXPECT_STREQ(content_type_for("app.js"), "text/javascript");
  // The last extension decides, so ".dist" plays no part. An extension with no known type falls
  // back to application/octet-stream, as the next check shows.
  EXPECT_STREQ(content_type_for("settings.dist.blk"), "text/plain");
  EXPECT_STREQ(content_type_for("data.bin"), "application/octet-stream");
}
