// Format 2 manifests: the torrent's file list with pad files, and the tags that make packs, archives
// and ignorable files, per platform key.
#include "tessor2/downloader/tsdTsp.h"

#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "support/tsLogCapture.h"
#include "tspBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
std::vector<std::string> tagsOf(const TsdTspFileRecord &f)
{
  return std::vector<std::string>(f.tags.begin(), f.tags.end());
}

std::vector<std::string> packsOf(const TsdTspData &tsp)
{
  return std::vector<std::string>(tsp.packs.begin(), tsp.packs.end());
}

TsdTspData parseOk(const TspBuilder &m)
{
  TsdTspData tsp;
  EXPECT_TRUE(tsdParseTsp(m.bytes(), tsp, 0));
  return tsp;
}
} // namespace

TEST(TspFormat2Test, readsFilesSkippingPadsAndHexesDigests)
{
  TspBuilder m =
      TspBuilder()
          .format(2)
          .file({"data", "a.bin"}, 10, std::string("\x01\xab\xff") + std::string(17, '\x10'), 1700000001)
          .pad(16374)
          .file({"b.txt"}, 5, sha1Of('b'), 0, "x")
          .file({"pad2"}, 3, sha1Of('0'), 0, "xp");
  const TsdTspData tsp = parseOk(m);
  EXPECT_TRUE(tsp.hasPadFiles);
  ASSERT_EQ(tsp.files.size(), 2u);
  EXPECT_EQ(tsp.files[0].path, "data/a.bin");
  EXPECT_EQ(tsp.files[0].hash, "01abff1010101010101010101010101010101010");
  EXPECT_EQ(tsp.files[0].size, 10);
  EXPECT_EQ(tsp.files[0].mtime, 1700000001);
  EXPECT_EQ(tsp.files[1].path, "b.txt"); // "x" alone is no pad
  EXPECT_EQ(tsp.files[1].mtime, 0);
  EXPECT_TRUE(tsp.packs.empty());
  EXPECT_TRUE(tsp.tagFiles.empty());

  EXPECT_FALSE(parseOk(TspBuilder().format(2).file({"a"}, 1, sha1Of('a'))).hasPadFiles);
  // No file list at all is a manifest without files, not an error.
  const TsdTspData empty = parseOk(TspBuilder().format(2));
  EXPECT_TRUE(empty.files.empty());
}

TEST(TspFormat2Test, invalidEntriesFailNamingTheirListIndex)
{
  struct Case
  {
    const char *what;
    std::vector<std::string> path;
    int64_t length;
    std::string sha1;
    std::string line;
  };
  const Case cases[] = {
      {"no components", {}, 1, sha1Of('a'), "No file name found for file #1"},
      {"empty component only", {""}, 1, sha1Of('a'), "No file name found for file #1"},
      {"empty component", {"a", "", "b"}, 1, sha1Of('a'), "Unsafe path found for file #1 a/b"},
      {"parent component", {"..", "x"}, 1, sha1Of('a'), "Unsafe path found for file #1 ../x"},
      {"parent inside component",
       {"a\\..\\..", "x"},
       1,
       sha1Of('a'),
       "Unsafe path found for file #1 a/../../x"},
      {"absolute", {"/etc", "passwd"}, 1, sha1Of('a'), "Unsafe path found for file #1 /etc/passwd"},
      {"drive", {"C:", "x"}, 1, sha1Of('a'), "Unsafe path found for file #1 C:/x"},
      {"short digest", {"a"}, 1, std::string(19, 'a'), "Wrong hash entry size 19 for file #1 a"},
      {"long digest", {"a"}, 1, std::string(40, 'a'), "Wrong hash entry size 40 for file #1 a"},
      {"length 0", {"a"}, 0, sha1Of('a'), "No file size found for file #1 a"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The pad entry before the bad one counts in the index the line prints.
    TspBuilder m = TspBuilder().format(2).pad(100).file(c.path, c.length, c.sha1);
    TsLogCapture log;
    TsdTspData tsp;
    EXPECT_FALSE(tsdParseTsp(m.bytes(), tsp, 0));
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line});
  }

  // A missing digest reads as an empty one.
  TspBuilder noSha = TspBuilder().format(2).file({"a"}, 1, sha1Of('a'));
  TsParserVal::Array files = noSha.info().findMember("files").getArray();
  TsParserVal::Dict entry = files[0].getDict();
  entry.erase("sha1");
  files[0].setDict(std::move(entry));
  noSha.info().dictMember("files").setArray(std::move(files));
  TsLogCapture log;
  TsdTspData tsp;
  EXPECT_FALSE(tsdParseTsp(noSha.bytes(), tsp, 0));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Wrong hash entry size 0 for file #0 a"});
}

// The torrent parser reads a NUL byte out of a name ("..\0x" becomes "..x", while every system call
// stops at the NUL and acts on ".."), and renames the second of two paths that collide, letter case
// ignored ("a" and "a/b" make "a.1"): such a manifest names other files than its torrent, and is refused.
TEST(TspFormat2Test, pathsTheTorrentWouldLayOutOtherwiseAreRefused)
{
  using namespace std::string_literals;
  struct Case
  {
    const char *what;
    std::vector<std::vector<std::string>> paths;
    std::string line;
  };
  const Case cases[] = {
      {"NUL byte after ..", {{"..\0x"s}}, "Unsafe path found for file #1 .."},
      {"NUL byte in a name", {{"data", "a\0b"s}}, "Unsafe path found for file #1 data/a"},
      {"same path twice", {{"data", "a.bin"}, {"data", "a.bin"}}, "Duplicate path found for file #2 data/a.bin"},
      {"same path in other letter case", {{"Data", "A.bin"}, {"data", "a.bin"}},
       "Duplicate path found for file #2 data/a.bin"},
      {"a file, then a folder of its name", {{"a"}, {"a", "b"}}, "Path of file #2 a/b is both a file and a folder"},
      {"a folder, then a file of its name", {{"a", "b", "c"}, {"A", "b"}},
       "Path of file #2 A/b is both a file and a folder"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TspBuilder m = TspBuilder().format(2).pad(100);
    for (const std::vector<std::string> &path : c.paths) m.file(path, 1, sha1Of('a'));
    TsLogCapture log;
    TsdTspData tsp;
    EXPECT_FALSE(tsdParseTsp(m.bytes(), tsp, 0));
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line});
  }
  // Names that only begin alike are other files.
  const TsdTspData distinct =
      parseOk(TspBuilder().format(2).file({"a"}, 1, sha1Of('a')).file({"ab"}, 1, sha1Of('a')).file({"a.b", "c"}, 1, sha1Of('a')).file({"a-b", "c"}, 1, sha1Of('a')));
  EXPECT_EQ(distinct.files.size(), 4u);
}

// "piece length" and "pieces" must describe the files as the torrent parser reads them: 20 bytes per
// piece of the total length, pad files included.
TEST(TspFormat2Test, pieceInformationMustDescribeTheFiles)
{
  struct Case
  {
    const char *what;
    TspBuilder manifest;
    std::string line; // empty: accepted
  };
  const auto oneFile = [] { return TspBuilder().format(2).file({"a"}, 10, sha1Of('a')); };
  const auto withPieces = [](TspBuilder b, const std::string &pieces)
  {
    b.info().dictMember("pieces").setString(pieces);
    return b;
  };
  const auto withPieceLength = [](TspBuilder b, int64_t length)
  {
    b.info().dictMember("piece length").setInt(length);
    return b;
  };
  TspBuilder numberPieces = oneFile();
  numberPieces.info().dictMember("pieces").setInt(5);
  TspBuilder singleFile = TspBuilder().tspEntry("game", "h", 7);
  singleFile.info().dictMember("length").setInt(7);
  std::vector<Case> cases = {
      {"one piece", oneFile(), ""},
      {"a pad file fills the first piece", TspBuilder().format(2).file({"a"}, 10, sha1Of('a')).pad(16374).file({"b"}, 5, sha1Of('b')), ""},
      {"no pieces", oneFile().withoutPieces(), "No pieces entry found"},
      {"pieces as a number", numberPieces, "No pieces entry found"},
      {"pieces not whole hashes", withPieces(oneFile(), std::string(21, 'P')), "Wrong pieces entry size 21"},
      {"a hash too many", withPieces(oneFile(), std::string(40, 'P')), "Pieces entry holds 2 hashes, the files need 1"},
      {"no hash for the piece after the pad",
       withPieces(TspBuilder().format(2).file({"a"}, 10, sha1Of('a')).pad(16374).file({"b"}, 5, sha1Of('b')),
                  std::string(20, 'P')),
       "Pieces entry holds 1 hashes, the files need 2"},
      {"no hashes for files", withPieces(oneFile(), ""), "Pieces entry holds 0 hashes, the files need 1"},
      {"piece length 0", withPieceLength(oneFile(), 0), "Wrong piece length 0"},
      {"negative piece length", withPieceLength(oneFile(), -16384), "Wrong piece length -16384"},
      {"piece length beyond 32 bits", withPieceLength(oneFile(), (int64_t(1) << 32) + 16384),
       "Wrong piece length 4294983680"},
      {"lengths whose sum overflows",
       withPieces(TspBuilder().format(2).file({"a"}, int64_t(1) << 62, sha1Of('a')).file({"b"}, int64_t(1) << 62, sha1Of('b')),
                  std::string(20, 'P')),
       "Total length of the files overflows at file #1"},
      {"negative pad length", TspBuilder().format(2).pad(-5).file({"a"}, 10, sha1Of('a')), "Wrong length -5 of file #0"},
      {"format 1, single file", withPieces(singleFile, std::string(40, 'P')), "Pieces entry holds 2 hashes, the files need 1"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TsLogCapture log;
    TsdTspData tsp;
    EXPECT_EQ(tsdParseTsp(c.manifest.bytes(), tsp, 0), c.line.empty());
    std::vector<std::string> lines;
    for (const std::string &line : log.calls())
      if (line.rfind(".tsp parsed for ", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST(TspFormat2Test, tagsMarkPacksArchivesAndIgnorableFiles)
{
  TspBuilder m = TspBuilder()
                     .format(2)
                     .file({"content", "hq", "tex.dds"}, 1, sha1Of('a'))
                     .pad(7)
                     .file({"tools", "all.zip"}, 1, sha1Of('b'))
                     .file({"tools", "exe.zip"}, 1, sha1Of('c'))
                     .file({"logs", "x.log"}, 1, sha1Of('d'))
                     .file({"Data", "Readme.TXT"}, 1, sha1Of('e'))
                     .tag("Pack_HQ", "", {"content/hq/*"})
                     .tag("bin", "", {"tools/*.zip"})
                     .tag("EXE", "", {"*.zip"})
                     .tag("sign", "", {"all.zip"})
                     .tag("Ignorable", "", {"*.log"})
                     .tag("docs", "", {"readme.txt", "README.TXT"})
                     .tag("unused", "", {"nothing/*"});
  const TsdTspData tsp = parseOk(m);
  ASSERT_EQ(tsp.files.size(), 5u);

  EXPECT_EQ(packsOf(tsp), std::vector<std::string>{"HQ"});
  const TsdTspFileRecord &tex = tsp.files[0];
  EXPECT_EQ(tagsOf(tex), std::vector<std::string>{"Pack_HQ"});
  EXPECT_EQ(tex.inPack, 1);
  EXPECT_EQ(tex.archive, 0);

  // Several archive tags: the last in tag order wins ("sign" over "exe" over "bin").
  const TsdTspFileRecord &all = tsp.files[1];
  EXPECT_EQ(tagsOf(all), (std::vector<std::string>{"bin", "EXE", "sign"}));
  EXPECT_EQ(all.archive, 1);
  EXPECT_EQ(all.archiveKind, TSD_ARCHIVE_SIGN);
  const TsdTspFileRecord &exe = tsp.files[2];
  EXPECT_EQ(exe.archiveKind, TSD_ARCHIVE_EXE);
  EXPECT_EQ(exe.inPack, 0);

  EXPECT_EQ(tsp.files[3].ignorable, 1);
  EXPECT_EQ(tsp.files[3].archive, 0);

  // Masks compare with letter case ignored against the path or the file name; two masks that
  // differ only in case are two entries, so the file is listed twice under the tag.
  const TsdTspFileRecord &readme = tsp.files[4];
  EXPECT_EQ(tagsOf(readme), std::vector<std::string>{"docs"});
  EXPECT_EQ(readme.archive + readme.inPack + readme.ignorable, 0);

  const std::map<std::string, std::vector<int32_t>, TsdNameLess> tagFiles{
      {"bin", {1, 2}}, {"docs", {4, 4}}, {"EXE", {1, 2}}, {"Ignorable", {3}}, {"Pack_HQ", {0}}, {"sign", {1}},
  };
  EXPECT_EQ(tsp.tagFiles, tagFiles);
  EXPECT_TRUE(tsp.files[0].hasAnyTag(TsdNameSet{"pack_hq"}));
  EXPECT_FALSE(tsp.files[0].hasAnyTag(TsdNameSet{"pack_sd", "bin"}));
}

TEST(TspFormat2Test, packNamesIgnoreLetterCase)
{
  TspBuilder m = TspBuilder()
                     .format(2)
                     .file({"a", "x"}, 1, sha1Of('a'))
                     .tag("PACK_a", "", {"a/*"})
                     .tag("Pack_A", "", {"*"})
                     .tag("pack_B", "", {"b/*"})
                     .tag("packless", "", {"*"});
  const TsdTspData tsp = parseOk(m);
  EXPECT_EQ(packsOf(tsp), (std::vector<std::string>{"a", "B"}));
  // Both spellings are one tag: the file keeps the spelling of the first mask that matched it ("*"
  // sorts before "a/*"), and the tag's entry lists the file once per mask.
  EXPECT_EQ(tagsOf(tsp.files[0]), (std::vector<std::string>{"Pack_A", "packless"}));
  EXPECT_EQ(tsp.tagFiles.at("pack_a"), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(tsp.files[0].inPack, 1);
}

TEST(TspFormat2Test, platformKeyChoosesMaskLists)
{
  struct Case
  {
    const char *machine;
    bool listWin64;
    std::vector<std::string> packs;
    std::vector<std::string> tagsOfFiles; // per file, tags joined by ','
  };
  // Files: hq64/a, hq32/a, sd/a, p/a.
  const Case cases[] = {
      {"x86_64", true, {"hq", "sd"}, {"pack_hq", "", "pack_sd", ""}},
      {"aarch64", true, {"hq", "sd"}, {"pack_hq", "", "pack_sd", ""}},
      {"i686", true, {"hq", "pconly", "sd"}, {"", "pack_hq", "pack_sd", "pack_pconly"}},
      {"x86_64", false, {"hq", "pconly", "sd"}, {"", "pack_hq", "pack_sd", "pack_pconly"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.machine) + (c.listWin64 ? " with win64 lists" : " without win64 lists"));
    FakeSystem fake;
    fake.machineName = c.machine;
    FakeSystemScope scope(fake);
    TspBuilder m = TspBuilder()
                       .format(2)
                       .file({"hq64", "a"}, 1, sha1Of('a'))
                       .file({"hq32", "a"}, 1, sha1Of('b'))
                       .file({"sd", "a"}, 1, sha1Of('c'))
                       .file({"p", "a"}, 1, sha1Of('d'))
                       .tag("pack_hq", "pc", {"hq32/*"})
                       .tag("pack_sd", "", {"sd/*"})
                       .tag("pack_pconly", "pc", {"p/*"});
    if (c.listWin64) m.tag("pack_hq", "win64", {"hq64/*"});
    const TsdTspData tsp = parseOk(m);
    EXPECT_EQ(packsOf(tsp), c.packs);
    ASSERT_EQ(tsp.files.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
      const std::vector<std::string> tags = tagsOf(tsp.files[i]);
      EXPECT_EQ(tags.empty() ? "" : tags[0], c.tagsOfFiles[i]) << tsp.files[i].path;
    }
  }
}

namespace
{
// Disables the win64 lists, then parses twice; true when both parses used the "pc" lists.
bool parsesWithWin64Disabled()
{
  FakeSystem fake;
  FakeSystemScope scope(fake);
  TspBuilder m = TspBuilder()
                     .format(2)
                     .file({"hq64", "a"}, 1, sha1Of('a'))
                     .tag("pack_hq", "win64", {"hq64/*"})
                     .tag("pack_lo", "pc", {"*"});
  tsdDisableWin64();
  TsdTspData first, second;
  return tsdParseTsp(m.bytes(), first, 0) && tsdParseTsp(m.bytes(), second, 0) && tsdWin64Disabled() &&
         packsOf(first) == std::vector<std::string>{"lo"} &&
         packsOf(second) == std::vector<std::string>{"lo"};
}
} // namespace

TEST(TspFormat2Test, disabledWin64StaysDisabledForLaterParses)
{
  // The switch is process-wide and never cleared: check it in a child process.
  EXPECT_EXIT(::_exit(parsesWithWin64Disabled() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(TspFormat2Test, oddTagValuesContributeNothing)
{
  TspBuilder m = TspBuilder().format(2).file({"a"}, 1, sha1Of('a')).tag("pack_ok", "", {"a"});
  m.tsp().dictMember("tags").dictMember("pack_text").setString("a");          // not a dictionary
  m.tsp().dictMember("tags").dictMember("pack_num").dictMember("").setInt(5); // not a list
  TsParserVal::Array numbers(1);
  numbers[0].setInt(7);
  m.tsp().dictMember("tags").dictMember("seven").dictMember("").setArray(numbers); // a number reads as text
  m.file({"7"}, 1, sha1Of('b'));
  const TsdTspData tsp = parseOk(m);
  EXPECT_EQ(packsOf(tsp), std::vector<std::string>{"ok"});
  EXPECT_EQ(tagsOf(tsp.files[1]), std::vector<std::string>{"seven"});

  // An empty tag dictionary is no tags at all.
  TspBuilder none = TspBuilder().format(2).file({"a"}, 1, sha1Of('a'));
  none.tsp().dictMember("tags").setDict({});
  EXPECT_TRUE(parseOk(none).files[0].tags.empty());
}
