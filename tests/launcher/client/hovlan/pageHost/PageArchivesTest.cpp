#include "hovlan/pageHost/internal/PageResources.h"
#include "hovlan/pageHost/internal/pageArchives.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds an archive: the four letters, the item count, then for each item the length of its name,
// the name, the length of its data and the data. Numbers take four bytes, lowest first. One item
// main.htm with "<p>" gives 4 + 4 + 4 + 8 + 4 + 3 = 27 bytes.
std::string archive(std::initializer_list<std::pair<std::string, std::string>> items)
{
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string s = "VNPA" + u32(uint32_t(items.size()));
  for (const auto &[name, data] : items)
    s += u32(uint32_t(name.size())) + name + u32(uint32_t(data.size())) + data;
  return s;
}

// The fixtures are made once for the suite; each test works in a folder of its own.
class ZipFixture : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    fixtures_ = new TestTempDir;
    // A failed script is only noted here; the ASSERT in SetUp() then fails each test before its
    // body runs.
    made_ = testRunProgram({"/usr/bin/python3", kMakeZipsScript, fixtures_->path()}) == 0;
  }
  static void TearDownTestSuite()
  {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(made_);
    for (const char *name : {"pages.zip", "huge.zip", "truncated.zip"})
      ASSERT_EQ(testRunProgram({"cp", fixtures_->file(name), dir_.file(name)}), 0);
  }
  // Held by pointer so that the folder is made when the suite starts and removed when it ends, not
  // at program start and exit.
  static TestTempDir *fixtures_;
  static bool made_;
  TestTempDir dir_;
};
TestTempDir *ZipFixture::fixtures_ = nullptr;
bool ZipFixture::made_ = false;
} // namespace

TEST(PageArchiveTest, theHostsArchiveFormatIsReadOrRefusedWhole)
{
  // The explicit length is needed: from a plain literal, the string would stop at the zero byte
  // and the test would lose its binary data.
  const std::string bytes = archive({{"main.htm", "<p>"}, {"images/a.png", std::string("\0\1", 2)}});
  auto items = parse_page_archive(bytes);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.at("main.htm"), "<p>");
  EXPECT_EQ(items.at("images/a.png"), std::string("\0\1", 2));
  std::string good = archive({{"main.htm", "<p>"}});
  // In order: nothing at all, no item count, wrong letters, data one byte short (26 of 27, so the
  // stated length runs past the end), and a cut after 10 of 18 bytes, inside the length of the
  // name. Each gives an empty result, not the items read so far.
  for (const std::string &bad : {std::string(), std::string("VNPA"), "XNPA" + good.substr(4),
                                 good.substr(0, good.size() - 1), archive({{"a", "b"}}).substr(0, 10)})
    EXPECT_TRUE(parse_page_archive(bad).empty()) << bad.size();
}

TEST(PageArchiveTest, theBuiltInArchiveHoldsTheBootstrapPageAndTheIcon)
{
  const auto &items = builtin_page_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items.at("main.htm")
                .find("Could not load essential files. Reinstall application if the problem "
                      "persists."),
            std::string_view::npos);
  EXPECT_NE(items.at("main.htm").find("<title>The Launcher</title>"), std::string_view::npos);
  std::string_view png = items.at("images/vornak-logo.png");
  // Makes sure the bytes compared below exist: the signature is at 0 to 7, the length and type of
  // the first chunk at 8 to 15, width and height at 16 to 23.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // 128 x 128 (the IHDR chunk's width and height).
  EXPECT_EQ(png.substr(16, 8), std::string_view("\0\0\0\x80\0\0\0\x80", 8));
}

TEST_F(ZipFixture, zipEntriesAreFoundWhateverTheirLetterCaseOrSeparator)
{
  std::unique_ptr<ZipPageArchive> a = ZipPageArchive::open(dir_.file("pages.zip"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->read("main.htm"), "<title>main</title>");
  EXPECT_EQ(a->read("SUB/page.HTM"), "<title>sub</title>");
  EXPECT_EQ(a->read("sub\\Page.htm"), "<title>sub</title>");
  // Folder names, with or without the slash, and the empty name are not entries.
  EXPECT_FALSE(a->has("folder/"));
  EXPECT_FALSE(a->has("folder"));
  EXPECT_FALSE(a->has(""));
  EXPECT_FALSE(a->read("missing.htm"));
}

TEST_F(ZipFixture, damagedOrOversizedArchivesAreRefused)
{
  // A cut file, a missing one and a path that is a folder all give null, with no exception to
  // catch.
  EXPECT_EQ(ZipPageArchive::open(dir_.file("truncated.zip")), nullptr);
  EXPECT_EQ(ZipPageArchive::open(dir_.file("absent.zip")), nullptr);
  EXPECT_EQ(ZipPageArchive::open(dir_.path()), nullptr);
  // Refused from the size the archive gives, before anything is read or allocated.
  std::unique_ptr<ZipPageArchive> huge = ZipPageArchive::open(dir_.file("huge.zip"));
  ASSERT_NE(huge, nullptr);
  // The archive itself opens and lists the entry; the limit applies to reading it.
  EXPECT_TRUE(huge->has("big.htm"));
  EngineLogCapture log;
  EXPECT_FALSE(huge->read("big.htm"));
  // The limit is 64 MiB (67108864) and the entry claims 65 MiB (68157440).
  EXPECT_TRUE(log.contains("Couldn't read big.htm from zip archive: 68157440 bytes, more than 67108864"));
}

TEST_F(ZipFixture, theLaunchersOwnArchiveIsKnownByTheFileNotByTheName)
{
  std::string folder = dir_.file("launcher");
  mkdir(folder.c_str(), 0755);
  // Sets up one archive under two names, its path and a symbolic link, and a copy with the same
  // bytes that is a separate file.
  ASSERT_EQ(rename(dir_.file("pages.zip").c_str(), (folder + "/scapp.zip").c_str()), 0);
  ASSERT_EQ(symlink((folder + "/scapp.zip").c_str(), dir_.file("alias.zip").c_str()), 0);
  ASSERT_EQ(testRunProgram({"cp", folder + "/scapp.zip", dir_.file("copy.zip")}), 0);
  PageResources resources(folder + "/scapp.zip");

  EXPECT_EQ(resources.serve(*parse_file_url("file://" + folder + "/scapp.zip#main.htm")),
            "this://scapp/main.htm");
  EXPECT_EQ(resources.serve(*parse_file_url("file://" + dir_.file("alias.zip") + "#sub/Page.htm")),
            "this://scapp/sub/Page.htm");
  // A copy is another archive: its pages are not the launcher's.
  EXPECT_EQ(resources.serve(*parse_file_url("file://" + dir_.file("copy.zip") + "#main.htm")),
            "this://zip1/main.htm");
  EXPECT_EQ(resources.serve(*parse_file_url("file://" + dir_.file("copy.zip") + "#sub/Page.htm")),
            "this://zip1/sub/Page.htm");
  // A missing entry or a missing archive gives an empty address, so the caller gets nothing it
  // could load.
  EXPECT_EQ(resources.serve(*parse_file_url("file://" + folder + "/scapp.zip#none.htm")), "");
  EXPECT_EQ(resources.serve(*parse_file_url("file://" + dir_.file("absent.zip") + "#main.htm")), "");

  EXPECT_EQ(resources.read(*parse_internal_url("this://scapp/SUB/page.htm")), "<title>sub</title>");
  // Works because serve() above has given out zip1. No archive was given zip2, so the next read
  // finds nothing.
  EXPECT_EQ(resources.read(*parse_internal_url("this://zip1/main.htm")), "<title>main</title>");
  EXPECT_FALSE(resources.read(*parse_internal_url("this://zip2/main.htm")));
  EXPECT_TRUE(resources.has(*parse_internal_url("this://app/main.htm")));
  EXPECT_FALSE(resources.has(*parse_internal_url("this://app/other.htm")));
  // Only the built-in items and the launcher's own archive are listed; zip1 is served but doesn't
  // appear here.
  EXPECT_EQ(PageResources::nativePrefixes(), (std::vector<std::string>{"this://app/", "this://scapp/"}));
}
