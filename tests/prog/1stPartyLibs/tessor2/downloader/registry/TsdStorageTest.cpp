// The shared-projects registry: record files, loading on the loader thread, and copy sources.
#include "tessor2/downloader/TsdStorage.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "prog/1stPartyLibs/tessor2/downloader/manifest/tspBuilder.h"
#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdDigest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using tstest::readFile;
using tstest::writeFile;

// Waits up to ms milliseconds for the condition.
template <class Condition> bool waitFor(int ms, Condition condition)
{
  // The condition is tested before the deadline and again after each sleep, so it runs at least
  // once even with ms = 0, and a change during the last sleep still counts. The steady clock keeps
  // the limit unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Splits a path at each '/', as the manifest builder takes it: "data/x.bin" gives {"data",
// "x.bin"}. A path without a slash gives one part, and an empty path gives one empty part.
std::vector<std::string> components(const std::string &path)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(path.substr(start, slash - start));
  parts.push_back(path.substr(start));
  return parts;
}

// The registry lives under the test's own data folder.
class TsdStorageTest : public ::testing::Test
{
protected:
  // The variable has to be set before the storage is constructed, so that its root falls into this
  // test's own folder and not into the user's real data folder.
  void SetUp() override
  {
    const char *old = getenv("XDG_DATA_HOME");
    if (old) oldDataHome = old;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    storage = std::make_unique<TsdStorage>();
  }
  void TearDown() override
  {
    // The storage goes first, while the variable still points at the test's folder and both
    // temporary folders still exist.
    storage.reset();
    // An empty string stands for a variable that was unset; one that was set but empty therefore
    // also ends up unset.
    if (oldDataHome.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
  }

  // An installed game of the project "proj" in games/<name>: its manifest lists the files (path,
  // content, manifest mtime), written to disk with those times.
  struct File
  {
    std::string path;
    std::string content;
    int64_t mtime;
  };
  // Only builds the game on disk and returns its folder. The registry learns of it when the test
  // calls writeRecord and then load.
  std::string install(const std::string &name, const std::vector<File> &files)
  {
    const std::string folder = games.file(name);
    TspBuilder tsp;
    tsp.format(2);
    for (const File &f : files)
    {
      const std::string path = folder + "/" + f.path;
      EXPECT_TRUE(tsCreateFolderTree(tsPathGetParent(path)));
      writeFile(path, f.content);
      // The time is set after the content, because writing the file would replace it with the
      // current time.
      EXPECT_TRUE(tsSetFileTime(path, f.mtime));
      // The digest goes into the manifest as the 20 raw SHA-1 bytes, while findCopySource is later
      // asked with the hex form.
      tsp.file(components(f.path), int64_t(f.content.size()), std::string(reinterpret_cast<const char *>(tsdSha1(f.content).data()), 20),
               f.mtime);
    }
    writeFile(folder + "/proj.tsp", tsp.bytes());
    return folder;
  }

  // Queues "proj" and waits until the registry holds count files.
  void load(size_t count)
  {
    // The count is the total over all loads so far, not what this one adds. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    storage->queueProject("proj");
    ASSERT_TRUE(waitFor(10000, [&] { return storage->registeredCount() == count; }))
      << storage->registeredCount() << " registered";
  }

  TestTempDir data;
  // Kept apart from data, so that game files don't appear in listings of the registry root.
  TestTempDir games;
  std::string oldDataHome;
  std::unique_ptr<TsdStorage> storage;
};

TEST_F(TsdStorageTest, rootIsUnderTheUsersDataFolder)
{
  EXPECT_EQ(storage->root(), data.path() + "/Vornak/downloads");
  EXPECT_TRUE(tsIsFolder(storage->root()));
}

TEST_F(TsdStorageTest, recordNamesAndBytesEqualPythons)
{
  // Python works out the expected record independently: the name is the SHA-1 of the folder's path
  // in hex, the content a bencoded dictionary. "/games/Game One" gives "d6:folder15:/games/Game
  // Onee". The length counts bytes, not characters, which the second folder shows: 12 characters
  // but 17 bytes.
  const std::string script = "import hashlib, sys\n"
                             "p = sys.argv[1].encode()\n"
                             "rec = b'd6:folder%d:%se' % (len(p), p)\n"
                             "open(sys.argv[2], 'w').write(hashlib.sha1(p).hexdigest() + ' ' + rec.hex())\n";
  for (const std::string &folder :
       {std::string("/games/Game One"), std::string("/\xd0\xb8\xd0\xb3\xd1\x80\xd1\x8b/\xc3\xbc Game"), games.file("Mixed Case")})
  {
    storage->writeRecord(folder, "proj");
    ASSERT_EQ(testRunProgram({"/usr/bin/python3", "-c", script, folder, data.file("expected")}), 0);
    const std::string expected = readFile(data.file("expected"));
    // The script's output is the name, one space, then the record's bytes in hex.
    const std::string name = expected.substr(0, expected.find(' '));
    const std::string record = storage->root() + "/proj/" + name;
    EXPECT_EQ(storage->recordPath(folder, "proj"), record);
    EXPECT_EQ(tsdToHex(readFile(record)), expected.substr(expected.find(' ') + 1)) << folder;
  }
}

TEST_F(TsdStorageTest, recordsAreWrittenOnceAndOnlyForValidArguments)
{
  const std::string folder = games.file("Game");
  storage->writeRecord(folder, "proj");
  const std::string record = storage->recordPath(folder, "proj");
  // The marker replaces the real record, so a second write would be noticed by the changed
  // content.
  writeFile(record, "kept");
  storage->writeRecord(folder, "proj"); // an existing record is never rewritten
  EXPECT_EQ(readFile(record), "kept");

  TsLogCapture log;
  storage->writeRecord("", "proj");
  storage->writeRecord(folder, "");
  // An empty folder or project name is ignored without a message, unlike the malformed names
  // below.
  EXPECT_TRUE(log.calls().empty());
  for (const char *name : {"..", "../up", "a/b", "a\\b"})
  {
    storage->writeRecord(folder, name);
    EXPECT_TRUE(log.contains(std::string("Invalid project name ") + name)) << name;
  }
  // The listing covers the whole root, so the single file is the record written first and none of
  // the refused calls left anything.
  EXPECT_EQ(tsListFiles(storage->root(), "*.*", true).size(), 1u);
  // "../up" taken literally from the root would have ended here, one level above "downloads".
  EXPECT_FALSE(tsPathExists(data.path() + "/Vornak/up"));

  // The project's record folder cannot be made where a file stands.
  writeFile(storage->root() + "/blocked", "");
  log.clear();
  storage->writeRecord(folder, "blocked");
  EXPECT_TRUE(log.contains("Couldn't create folder " + storage->root() + "/blocked"));
}

TEST_F(TsdStorageTest, loadingRegistersGoodFoldersAndDeletesBadRecords)
{
  const std::string a = install("A", {{"data/x.bin", "xx", 1700000000}, {"y.bin", "yyy", 1700000002}});
  const std::string b = install("B", {{"data/x.bin", "xx", 1700000000}});
  const std::string noManifest = games.file("NoManifest");
  ASSERT_TRUE(tsCreateFolderTree(noManifest));
  const std::string badManifest = games.file("BadManifest");
  ASSERT_TRUE(tsCreateFolderTree(badManifest));
  writeFile(badManifest + "/proj.tsp", "not bencode");
  const std::string missing = games.file("Missing");
  for (const std::string &folder : {a, b, noManifest, badManifest, missing}) storage->writeRecord(folder, "proj");
  // Any string gives a well-formed record name, so this record is picked up by name and fails only
  // on its content, a dictionary that breaks off after its key.
  const std::string garbage = storage->recordPath("garbage", "proj");
  writeFile(garbage, "d6:folder");
  // A file that is not named as a record (such as a writer's temporary file) is left alone.
  const std::string other = storage->root() + "/proj/" + tsPathGetFileName(garbage) + ".tmpAbCdEf";
  writeFile(other, "d6:folder");

  TsLogCapture log;
  // Two files from A and one from B; the five bad records add nothing.
  load(3);
  // Records are loaded in name order and a count is logged just after it grows: wait for the whole load.
  const std::string registeredA = "Registered 2 files from " + a + "/proj.tsp";
  ASSERT_TRUE(waitFor(10000, [&] {
    for (const std::string &folder : {noManifest, badManifest, missing})
      if (tsPathExists(storage->recordPath(folder, "proj"))) return false;
    return !tsPathExists(garbage) && log.contains(registeredA) &&
           log.contains("Registered 1 files from " + b + "/proj.tsp");
  }));
  EXPECT_TRUE(tsPathExists(storage->recordPath(a, "proj")));
  EXPECT_TRUE(tsPathExists(storage->recordPath(b, "proj")));
  EXPECT_TRUE(tsPathExists(other));
  for (const std::string &folder : {noManifest, badManifest, missing})
  {
    const std::string record = storage->recordPath(folder, "proj");
    EXPECT_FALSE(tsPathExists(record)) << folder;
    EXPECT_TRUE(log.contains("Folder " + folder + " from " + record + " doesn't exist or have no proper .tsp file"));
  }
  // No folder could be read from this record, hence the empty name and the two spaces in the
  // message.
  EXPECT_TRUE(log.contains("Folder  from " + garbage + " doesn't exist or have no proper .tsp file"));

  // The same name queued again registers the same files again.
  log.clear();
  // Three files from the first load plus the same three again: repeated registrations are counted,
  // not merged.
  load(6);
  EXPECT_TRUE(waitFor(10000, [&] { return log.contains(registeredA); }));
}

TEST_F(TsdStorageTest, copySourcesComeFromOtherFoldersWithUnchangedFiles)
{
  const std::string content = "shared bytes";
  const std::string digest = tsdSha1Hex(content);
  const std::string a = install("A", {{"s.bin", content, 1700000000}});
  const std::string b = install("B", {{"sub/s.bin", content, 1700000000}});
  storage->writeRecord(a, "proj");
  storage->writeRecord(b, "proj");
  load(2);

  const int64_t size = int64_t(content.size());
  EXPECT_EQ(storage->findCopySource(digest, a, size), b + "/sub/s.bin");
  EXPECT_EQ(storage->findCopySource(digest, b, size), a + "/s.bin");
  // The own folder is excluded whatever its letter case; no other folder leaves nothing.
  EXPECT_EQ(storage->findCopySource(digest, games.file("a"), size), b + "/sub/s.bin");
  // The size must match as well as the digest: 13 instead of 12 finds nothing.
  EXPECT_EQ(storage->findCopySource(digest, a, size + 1), "");
  EXPECT_EQ(storage->findCopySource("0000", a, size), "");

  // A changed file of B is no source any more.
  writeFile(b + "/sub/s.bin", content + "!");
  // With the time put back to the manifest's value, only the size (13 against 12) tells that the
  // file changed.
  ASSERT_TRUE(tsSetFileTime(b + "/sub/s.bin", 1700000000));
  EXPECT_EQ(storage->findCopySource(digest, a, size), "");
  writeFile(b + "/sub/s.bin", content);
  // Now content and size are right again and only the time is off, by one second.
  ASSERT_TRUE(tsSetFileTime(b + "/sub/s.bin", 1700000001));
  EXPECT_EQ(storage->findCopySource(digest, a, size), "");
  std::remove((b + "/sub/s.bin").c_str());
  EXPECT_EQ(storage->findCopySource(digest, a, size), "");
}

TEST_F(TsdStorageTest, fatVolumesAllowTheirTwoSecondTimes)
{
  const std::string content = "fat";
  const std::string digest = tsdSha1Hex(content);
  const std::string a = install("A", {{"odd.bin", content, 1700000001}});
  storage->writeRecord(a, "proj");
  load(1);

  struct Case
  {
    bool fat;
    int64_t diskTime; // the manifest says 1700000001
    bool offered;
  };
  // FAT keeps times in steps of two seconds, so the odd 1700000001 can only be stored as one of
  // its even neighbours. Both are accepted there, but the exact odd time is not, nor is
  // 1699999998, three seconds off. Elsewhere only the exact time passes.
  const Case cases[] = {
    {false, 1700000001, true},  {false, 1700000000, false}, {false, 1700000002, false},
    {true, 1700000000, true},   {true, 1700000002, true},   {true, 1700000001, false},
    {true, 1699999998, false},
  };
  // Put in place after the load, so the fake volume type bears on the lookups below and not on
  // writing the game or its record.
  FakeSystem fake;
  FakeSystemScope scope(fake);
  for (const Case &c : cases)
  {
    fake.volumeMagic = c.fat ? 0x4d44 : 0xEF53;
    fake.volumeTypeName = c.fat ? "vfat" : "ext4";
    ASSERT_TRUE(tsSetFileTime(a + "/odd.bin", c.diskTime));
    // The asking folder needs no files of its own; it only has to differ from A, which would
    // otherwise be excluded. 3 is the size of "fat".
    EXPECT_EQ(storage->findCopySource(digest, games.file("other"), 3), c.offered ? a + "/odd.bin" : "")
      << (c.fat ? "FAT " : "ext4 ") << c.diskTime;
  }
}
} // namespace
