// Zip file sets: names, folder entries, damaged and truncated archives, and the limits that keep a
// crafted archive from deciding how much memory the launcher takes.
#include "hovlan/launcher/ZipFileSet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "launcherTestState.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"

namespace
{
std::string content(MemGeneralLoadCB *stream)
{
  if (!stream) return "<none>";
  return std::string(reinterpret_cast<const char *>(stream->data()), size_t(stream->size()));
}

// The process's peak resident memory in KiB since the last reset.
long peakRssKb()
{
  // The line looks like "VmHWM:   5120 kB": substr(6) drops the label, and stol skips the blanks
  // and stops before the unit. Without such a line the result is -1, which the caller's check for
  // a value above 0 catches.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

void resetPeakRss()
{
  // Writing 5 makes Linux lower the recorded peak to the present resident size. Without it, a
  // higher peak from an earlier test in the same process would hide what a later step takes.
  std::ofstream("/proc/self/clear_refs") << "5";
}

class ZipFileSetTest : public LauncherStateTest
{
protected:
  void SetUp() override
  {
    LauncherStateTest::SetUp();
    zips = makeZips();
  }
  std::string zips;
};
} // namespace

TEST_F(ZipFileSetTest, namesDifferingInCaseAndSeparatorAreOneEntryAndTheLaterWins)
{
  ZipFileSet set(zips + "/clash.zip");
  EXPECT_EQ(set.size(), 1u);
  for (const char *name : {"Cfg\\Main.blk", "cfg/main.blk", "CFG/MAIN.BLK", "cfg\\main.blk"})
    EXPECT_EQ(content(set.get(name)), "second") << name;
}

TEST_F(ZipFileSetTest, foldersAreEmptyEntriesAndEveryLookupStartsAtTheBeginning)
{
  ZipFileSet set;
  ASSERT_TRUE(set.openFile(zips + "/./none/../pack.zip")); // "." and ".." are resolved
  EXPECT_EQ(set.size(), 3u);
  ASSERT_NE(set.get("cfg/"), nullptr);
  EXPECT_EQ(set.get("cfg")->size(), 0);

  MemGeneralLoadCB *version = set.get("cfg/plugin-protocol-version.txt");
  ASSERT_NE(version, nullptr);
  char c = 0;
  // Reading one byte moves the position off the start, so the 0 expected from the next lookup
  // shows that get() rewinds, even under another spelling of the name.
  version->read(&c, 1);
  EXPECT_EQ(version->tell(), 1);
  EXPECT_EQ(set.get("CFG\\PLUGIN-PROTOCOL-VERSION.TXT")->tell(), 0);

  EXPECT_EQ(set.get(""), nullptr);
  EXPECT_EQ(set.get("cfg/missing.blk"), nullptr);
  set.clear();
  EXPECT_EQ(set.get("cfg/defaults.blk"), nullptr);
}

TEST_F(ZipFileSetTest, anArchiveThatDoesNotOpenIsLoggedAndLeavesTheSetAsItWas)
{
  const std::string fifo = dir.file("pipe.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The bytes begin with the signature of a zip entry header, so a check of the first four bytes
  // alone would take them for an archive.
  const std::string garbage = "PK\3\4 this is not an archive";
  const std::string truncated = test_files::read_file(zips + "/truncated.zip");
  struct Case
  {
    const char *what;
    std::string path;  // a file to open, or empty for the bytes below
    std::string bytes; // bytes to open from memory
    std::string line;  // the log line expected
  } cases[] = {
      {"truncated file", zips + "/truncated.zip", "", "Couldn't open " + zips + "/truncated.zip, error 19"},
      {"missing file", zips + "/none.zip", "", "Couldn't open " + zips + "/none.zip, error 9"},
      {"folder", zips, "", "Couldn't open " + zips + ", error 11"},
      {"fifo", fifo, "", "Couldn't open " + fifo + ", error 11"}, // never waits for a writer
      {"truncated memory", "", truncated, "Couldn't read in-memory zip archive, error 19, 0"},
      {"garbage memory", "", garbage, "Couldn't read in-memory zip archive, error 19, 0"},
  };
  for (const Case &c : cases)
  {
    // The set is filled before the failing open, so that there is something to lose: the "3" read
    // at the end comes from pack.zip. The log capture starts afterwards and holds only what the
    // failing open writes.
    ZipFileSet set(zips + "/pack.zip");
    EngineLogCapture log;
    const bool opened =
        c.path.empty() ? set.openMemory(c.bytes.data(), c.bytes.size()) : set.openFile(c.path);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what << "\n" << log.text();
    EXPECT_EQ(content(set.get("cfg/plugin-protocol-version.txt")), "3") << c.what;
  }
}

TEST_F(ZipFileSetTest, anEntryThatFailsItsCheckIsLeftOutAndTheOthersKept)
{
  EngineLogCapture log;
  ZipFileSet set(zips + "/crc.zip");
  EXPECT_EQ(set.get("bad.txt"), nullptr);
  EXPECT_EQ(content(set.get("good.txt")), "fine");
  EXPECT_TRUE(log.contains("Couldn't read bad.txt from zip archive")) << log.text();
  EXPECT_TRUE(log.contains("Couldn't retrieve information about file #0")) << log.text();
  // The damaged entry is number 0, and the log must hold no line about number 1: a failed entry
  // does not end the loading.
  EXPECT_FALSE(log.contains("file #1")) << log.text();
}

TEST_F(ZipFileSetTest, anEntryClaimingThreeGibibytesIsRefusedWithoutTakingTheMemory)
{
  resetPeakRss();
  const long before = peakRssKb();
  ASSERT_GT(before, 0);
  EngineLogCapture log;
  ZipFileSet set;
  // The open succeeds although the entry is refused; a refusal shows in the lookup and the log,
  // not in the result.
  EXPECT_TRUE(set.openFile(zips + "/claims3g.zip"));
  EXPECT_EQ(set.get("huge.bin"), nullptr);
  EXPECT_LT(peakRssKb() - before, 64 * 1024) << "KiB taken by a refused entry";
  EXPECT_TRUE(log.contains("Couldn't read huge.bin from zip archive")) << log.text();
  // 3221225472 is 3 * 1024^3, and 67108864 is 64 * 1024^2, the limit of a set built without
  // Limits. The bound on the memory growth above is the same 64 MiB, written in KiB.
  EXPECT_TRUE(
      log.contains("The entry holds 3221225472 bytes, more than the limit of 67108864 bytes for one entry"))
      << log.text();
  EXPECT_TRUE(log.contains("Couldn't retrieve information about file #0")) << log.text();
}

TEST_F(ZipFileSetTest, theSetLimitKeepsWhatFitsAndRefusesTheRest)
{
  // big.zip holds four entries of 40,000 bytes.
  struct Case
  {
    // The first number limits one entry, the second the sum of the entries kept. With {50000,
    // 100000} two entries make 80,000 and a third would make 120,000, so it is refused. With
    // {40000, 160000} both limits are met exactly, and that still fits.
    ZipFileSet::Limits limits;
    std::vector<bool> kept;
    const char *reason;
  } cases[] = {
      {{50000, 100000},
       {true, true, false, false},
       "would take the archive's files past the limit of 100000 bytes"},
      {{30000, 1000000}, {false, false, false, false}, "more than the limit of 30000 bytes for one entry"},
      {{40000, 160000}, {true, true, true, true}, nullptr},
  };
  for (const Case &c : cases)
  {
    EngineLogCapture log;
    ZipFileSet set(c.limits);
    set.openFile(zips + "/big.zip");
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(set.get("part" + std::to_string(i) + ".bin") != nullptr, c.kept[size_t(i)]) << i;
    // A null reason marks the row in which nothing is refused, so the log must hold no failure
    // line either.
    if (c.reason)
    {
      EXPECT_TRUE(log.contains(c.reason)) << log.text();
    }
    else
    {
      EXPECT_FALSE(log.contains("Couldn't")) << log.text();
    }
  }
}
