// Format 1 manifests: the "tsp" file list, checked against the torrent's own list, and the parts of the
// parse shared by both formats (selection of the format, flags, reuse of a record, loading).
#include "tessor2/downloader/tsdTsp.h"

#include "support/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tspBuilder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// The log without the timing line of a successful parse.
std::vector<std::string> linesOf(const TsLogCapture &log)
{
  std::vector<std::string> lines;
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // timing line is left out because its number varies from run to run.
  for (const std::string &line : log.calls())
    if (line.rfind(".tsp parsed for ", 0) != 0) lines.push_back(line);
  return lines;
}

TspBuilder twoFiles()
{
  // A valid base the tests extend: entries added later start at index 2. The backslash, the
  // upper-case hash and the unequal sizes each matter to some check below.
  return TspBuilder().v1File("data\\a.bin", "HASH-A", 10).v1File("b.txt", "hash-b", 5);
}
} // namespace

TEST(TspFormat1Test, readsFilesProjectAndTorrentFields)
{
  TsLogCapture log;
  TsdTspData tsp;
  ASSERT_TRUE(tsdParseTsp(twoFiles().bytes(), tsp, 0));
  EXPECT_EQ(tsp.project, "proj");
  EXPECT_EQ(tsp.version, "1.2.3");
  EXPECT_EQ(tsp.folder, "Game/Folder");
  EXPECT_EQ(tsp.name, "game");
  EXPECT_EQ(tsp.pieceLength, 16384);
  ASSERT_EQ(tsp.files.size(), 2u);
  // Backslashes in the manifest come out as forward slashes.
  EXPECT_EQ(tsp.files[0].path, "data/a.bin");
  EXPECT_EQ(tsp.files[0].hash, "HASH-A"); // as written, letter case kept
  EXPECT_EQ(tsp.files[0].size, 10);
  EXPECT_EQ(tsp.files[1].path, "b.txt");
  for (const TsdTspFileRecord &f : tsp.files)
  {
    EXPECT_TRUE(f.tags.empty());
    EXPECT_EQ(f.mtime, 0);
    // Format 1 carries no tags, so every flag, kind and state must still be zero; adding them
    // checks all five at once.
    EXPECT_EQ(f.archive + f.inPack + f.ignorable + f.archiveKind + f.state, 0);
  }
  EXPECT_TRUE(tsp.pieces.empty());
  EXPECT_TRUE(tsp.extraKeys.empty());
  // A successful parse of bytes logs only its timing line, which starts with "0." as long as it
  // takes under a second.
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_TRUE(log.calls()[0].starts_with(".tsp parsed for 0.")) << log.calls()[0];
}

TEST(TspFormat1Test, invalidEntriesFailWithTheirLine)
{
  // The expected lines are the entire log, so a bad manifest must give its one message and no
  // follow-up errors.
  struct Case
  {
    const char *what;
    TspBuilder manifest;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  // The torrent's list alone is not enough. A missing list inside "tsp" and a missing "tsp"
  // dictionary end in the same message.
  cases.push_back({"no tsp list", TspBuilder().torrentEntry({"a"}, 1), {"No files node found"}});
  cases.push_back(
      {"no tsp dictionary", TspBuilder().torrentEntry({"a"}, 1).without("tsp"), {"No files node found"}});
  cases.push_back({"empty path", twoFiles().v1File("", "h", 1), {"No file name found for file #2"}});
  cases.push_back({"empty hash", twoFiles().v1File("c", "", 1), {"No hash found for file #2 c"}});
  cases.push_back({"size 0", TspBuilder().v1File("c", "h", 0), {"No file size found for file #0 c"}});
  cases.push_back({"negative size", TspBuilder().v1File("c", "h", -5), {"No file size found for file #0 c"}});
  // Indexes in the messages count from zero, so the entry added to the two base files is #2. The
  // path climbs out: "data/.." is back at the root and the next ".." leaves it.
  cases.push_back({"parent folder",
                   twoFiles().v1File("data/../../x", "h", 1),
                   {"Unsafe path found for file #2 data/../../x"}});
  cases.push_back({"absolute",
                   TspBuilder().v1File("/etc/passwd", "h", 1),
                   {"Unsafe path found for file #0 /etc/passwd"}});
  // The message shows "C:/x", so backslashes are converted before the path is checked, and a drive
  // prefix is refused in either spelling.
  cases.push_back({"drive", TspBuilder().v1File("C:\\x", "h", 1), {"Unsafe path found for file #0 C:/x"}});
  cases.push_back(
      {"empty component", TspBuilder().v1File("a\\\\b", "h", 1), {"Unsafe path found for file #0 a//b"}});
  // The explicit length 4 keeps the NUL and the "x" in the string; a plain literal would end at
  // the NUL. The logged path stops there and shows only "..".
  cases.push_back({"NUL byte", TspBuilder().v1File(std::string("..\0x", 4), "h", 1), {"Unsafe path found for file #0 .."}});
  // Clashes with "b.txt" of the base because paths are compared without regard to letter case.
  cases.push_back({"same path twice", twoFiles().v1File("B.TXT", "h", 1), {"Duplicate path found for file #2 B.TXT"}});
  // "data/a.bin" is already a file in the base, so it can't also be the folder that holds "x".
  cases.push_back({"a file and a folder",
                   twoFiles().v1File("data\\a.bin\\x", "h", 1),
                   {"Path of file #2 data/a.bin/x is both a file and a folder"}});
  // v1File() adds an entry to both lists, torrentEntry() only to the torrent's and tspEntry() only
  // to the manifest's, so this case and the next make the counts differ in opposite directions.
  cases.push_back({"torrent lists more",
                   twoFiles().torrentEntry({"c"}, 1),
                   {"File count 2 differs from the torrent's file count 3"}});
  cases.push_back({"tsp lists more",
                   twoFiles().tspEntry("c", "h", 1),
                   {"File count 3 differs from the torrent's file count 2"}});
  cases.push_back({"other path",
                   TspBuilder().tspEntry("a", "h", 1).torrentEntry({"b"}, 1),
                   {"File #0 a differs from the torrent's file b of 1 bytes"}});
  // Count and path agree here, so only the length, 1 against 2 bytes, can cause the failure.
  cases.push_back({"other length",
                   TspBuilder().tspEntry("d/a", "h", 1).torrentEntry({"d", "a"}, 2),
                   {"File #0 d/a differs from the torrent's file d/a of 2 bytes"}});
  for (Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TsLogCapture log;
    TsdTspData tsp;
    EXPECT_FALSE(tsdParseTsp(c.manifest.bytes(), tsp, 0));
    EXPECT_EQ(log.calls(), c.lines);
  }
}

TEST(TspFormat1Test, failedReaderKeepsEarlierRecords)
{
  TsdTspData tsp;
  // The third entry has size 0 and fails after two good ones were stored. A non-empty file list
  // therefore doesn't mean success; callers must go by the return value.
  EXPECT_FALSE(tsdParseTsp(twoFiles().v1File("c", "h", 0).bytes(), tsp, 0));
  EXPECT_EQ(tsp.files.size(), 2u);
}

TEST(TspFormat1Test, torrentPadFilesAndSingleFileTorrentsAreCompared)
{
  // Pad files of the torrent list are not files of the game.
  TspBuilder padded = TspBuilder().v1File("a", "h", 3);
  {
    // Built by hand as a torrent pad entry: attribute "p" and 16381 bytes, which together with the
    // 3-byte file make one piece of 16384.
    TsParserVal padEntry;
    TsParserVal::Array path(1);
    path[0].setString(".pad");
    padEntry.dictMember("path").setArray(std::move(path));
    padEntry.dictMember("length").setInt(16381);
    padEntry.dictMember("attr").setString("p");
    TsParserVal::Array files = padded.info().findMember("files").getArray();
    // Placed first, so manifest file 0 corresponds to torrent entry 1. Comparing by raw index
    // would fail, and so would counting the pad.
    files.insert(files.begin(), padEntry);
    padded.info().dictMember("files").setArray(std::move(files));
  }
  TsdTspData tsp;
  EXPECT_TRUE(tsdParseTsp(padded.bytes(), tsp, 0));

  // A single-file torrent names its one file by "name".
  TspBuilder single = TspBuilder().tspEntry("game", "h", 7);
  // A "length" directly in the info dictionary is what makes the torrent single-file; its name
  // "game" is the builder's default.
  single.info().dictMember("length").setInt(7);
  EXPECT_TRUE(tsdParseTsp(single.bytes(), tsp, 0));
  // The same manifest with 8 bytes instead of 7 must fail, which proves the single file is really
  // compared.
  single.info().dictMember("length").setInt(8);
  EXPECT_FALSE(tsdParseTsp(single.bytes(), tsp, 0));
}

TEST(TspFormat1Test, formatIsTwoOnlyFromTspVersionTwo)
{
  // Format 1 content that a format 2 reader would read as no files, and format 2 content without a
  // "tsp" list: which reader ran shows in the result.
  struct Case
  {
    const char *what;
    int version; // -100: no "tsp_version"
    bool asText;
    bool format2;
  };
  const Case cases[] = {
      {"absent", -100, false, false},   {"0", 0, false, false}, {"1", 1, false, false},
      {"-1", -1, false, false},         {"2", 2, false, true},  {"3", 3, false, true},
      {"\"2\" as text", 2, true, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The content stays the same in every case and only the version differs, so the outcome
    // depends on the choice of reader alone.
    TspBuilder m = TspBuilder().file({"v2.bin"}, 4, sha1Of('a')).tag("exe", "", {"*.bin"});
    if (c.version != -100)
    {
      // A version stored as a bencoded string counts like the number.
      if (c.asText)
        m.tsp().dictMember("tsp_version").setString(std::to_string(c.version));
      else
        m.format(c.version);
    }
    TsLogCapture log;
    TsdTspData tsp;
    const bool ok = tsdParseTsp(m.bytes(), tsp, 0);
    EXPECT_EQ(ok, c.format2);
    if (c.format2)
    {
      // Must hold before files[0] is read. The kind set by the exe tag then shows that the format
      // 2 reader ran.
      ASSERT_EQ(tsp.files.size(), 1u);
      EXPECT_EQ(tsp.files[0].archiveKind, TSD_ARCHIVE_EXE);
    }
    else
      EXPECT_EQ(linesOf(log), std::vector<std::string>{"No files node found"}); // tags do not make format 2
  }
}

TEST(TspFormat1Test, flagsKeepPiecesAndExtraKeys)
{
  TspBuilder m = twoFiles();
  // "launcher" and "numbers" are not standard torrent keys and count as extra; "created by" and
  // "creation date" are standard and must not appear among the extras. The control byte checks
  // that values are kept raw.
  m.root().dictMember("launcher").setString("raw\x01 bytes");
  m.root().dictMember("numbers").setInt(5);
  m.root().dictMember("created by").setString("maker");
  m.root().dictMember("creation date").setInt(1);

  TsdTspData plain;
  ASSERT_TRUE(tsdParseTsp(m.bytes(), plain, 0));
  EXPECT_TRUE(plain.pieces.empty());
  EXPECT_TRUE(plain.extraKeys.empty());

  TsdTspData both;
  ASSERT_TRUE(tsdParseTsp(m.bytes(), both, TSD_TSP_KEEP_PIECES | TSD_TSP_KEEP_EXTRA));
  // Twenty bytes are one SHA-1 hash, enough for the 15 bytes of the two files in a single
  // 16384-byte piece.
  EXPECT_EQ(std::string(both.pieces.begin(), both.pieces.end()), std::string(20, 'P'));
  // A value that is not a string keeps its key but is stored as empty text, as "numbers" shows.
  const std::map<std::string, std::string> extra{{"launcher", "raw\x01 bytes"}, {"numbers", ""}};
  EXPECT_EQ(both.extraKeys, extra);
}

TEST(TspFormat1Test, reusedRecordStartsClean)
{
  TspBuilder first = twoFiles();
  first.root().dictMember("old key").setString("x");
  TsdTspData tsp;
  // Both flags are set so that the optional fields are filled too and the next parse has something
  // to clear.
  ASSERT_TRUE(tsdParseTsp(first.bytes(), tsp, TSD_TSP_KEEP_PIECES | TSD_TSP_KEEP_EXTRA));
  tsp.files[0].state = TSD_FILE_COMPLETE;

  TspBuilder second = TspBuilder().format(2).file({"z"}, 1, sha1Of('z'));
  second.tsp().dictMember("project").setString("other");
  // Pieces are not asked for this time, so any found afterwards would be left over from the first
  // parse. The extra keys are asked for, but this manifest has none.
  ASSERT_TRUE(tsdParseTsp(second.bytes(), tsp, TSD_TSP_KEEP_EXTRA));
  EXPECT_EQ(tsp.project, "other");
  ASSERT_EQ(tsp.files.size(), 1u);
  EXPECT_EQ(tsp.files[0].state, TSD_FILE_UNKNOWN);
  EXPECT_TRUE(tsp.extraKeys.empty());
  EXPECT_TRUE(tsp.pieces.empty());

  // A failed parse leaves nothing of the earlier manifest either.
  EXPECT_FALSE(tsdParseTsp("not bencode", tsp, 0));
  // The record is cleared before the text is parsed, so even input that is not bencode at all
  // leaves it empty.
  EXPECT_TRUE(tsp.files.empty());
  EXPECT_TRUE(tsp.project.empty());
}

TEST(TspFormat1Test, unparsableOrHashlessManifestsFail)
{
  struct Case
  {
    const char *what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  TspBuilder noInfo = twoFiles().without("info");
  TspBuilder numberInfo = twoFiles().withoutPieces();
  numberInfo.root().dictMember("info").setInt(5);
  TspBuilder numberInfo2 = TspBuilder().format(2).withoutPieces();
  numberInfo2.root().dictMember("info").setInt(5);
  // Dropping the last byte removes the "e" that closes the outer dictionary, so everything is
  // there except a proper end.
  std::string cut = twoFiles().bytes();
  cut.pop_back();
  // The first three inputs fail without any log line, whereas readable bencode without a usable
  // info dictionary names its reason.
  const Case cases[] = {
      {"empty", "", {}},
      {"cut short", cut, {}},
      {"garbage", "x", {}},
      {"no info", noInfo.bytes(), {"Couldn't calc info hash: no info dictionary"}},
      // A format 2 reader would find no files in it, the torrent parser refuses it.
      {"info is a number", numberInfo.bytes(), {"Couldn't calc info hash: no info dictionary"}},
      {"info is a number, format 2", numberInfo2.bytes(), {"Couldn't calc info hash: no info dictionary"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TsLogCapture log;
    TsdTspData tsp;
    EXPECT_FALSE(tsdParseTsp(c.bytes, tsp, 0));
    EXPECT_EQ(log.calls(), c.lines);
    // A failed parse must leave no info hash that could be taken for a real one.
    EXPECT_EQ(tsp.infoHash, TsdSha1{});
  }
}

TEST(TspFormat1Test, loadReadsFileOrLogsItMissing)
{
  TestTempDir dir;
  const std::string path = dir / "load.tsp";
  {
    // The inner block closes the stream, so the bytes are written out before the file is loaded.
    std::ofstream out(path, std::ios::binary);
    out << twoFiles().bytes();
  }
  TsLogCapture log;
  TsdTspData tsp;
  EXPECT_TRUE(tsdLoadTspFile(path, tsp, 0));
  EXPECT_EQ(tsp.files.size(), 2u);
  EXPECT_EQ(linesOf(log), std::vector<std::string>{"Parsing " + path + "..."});
  // Removed so that loading the same path again takes the missing-file branch.
  std::remove(path.c_str());

  log.clear();
  EXPECT_FALSE(tsdLoadTspFile(path, tsp, 0));
  // Compared with the unfiltered log: a missing file gives this line only, without "Parsing"
  // before it.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't load file " + path});
}
