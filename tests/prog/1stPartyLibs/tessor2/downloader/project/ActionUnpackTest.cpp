// Unpacking archives of the manifest through an action's entry handler, and the entries that would
// leave the game folder.
#include "projectFixture.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/tsdZip.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <zip.h>

namespace
{
using Names = std::vector<std::string>;

std::string readText(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An archive written with libzip, for entries that the zip program would never store.
struct CraftedEntry
{
  std::string name;
  std::string content;
  bool symlink = false;
};
void craftZip(const std::string &path, const std::vector<CraftedEntry> &entries)
{
  int error = 0;
  zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const CraftedEntry &e : entries)
  {
    zip_source_t *source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
    if (e.symlink)
    {
      ASSERT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                 zip_uint32_t(S_IFLNK | 0777) << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(zip), 0);
}

class TestString final : public ITessor2String
{
public:
  explicit TestString(std::string text) : text_(std::move(text)) {}
  void release() override { delete this; }
  size_t length() const override { return text_.size(); }
  const char *text() const override { return text_.c_str(); }

private:
  ~TestString() = default;
  std::string text_;
};

// Maps every entry into "<folder>/moved/<entry>" when moveTo is set, else keeps the target.
class TranslatingCallback : public RecordingProjectCallback
{
public:
  std::string moveTo;
  ITessor2String *translatePath(const char *target, const char *entry, int kind) override
  {
    if (moveTo.empty()) return nullptr;
    return new TestString(moveTo + "/" + entry);
  }
};

class ActionUnpackTest : public ProjectTest
{
protected:
  // Unpacks the archive as the project's action, writing each entry through the unpacker of the
  // download; returns the answer and fills targets with the paths the handler was given.
  bool unpack(TsdProject &p, const std::string &archive, Names &targets, int failAt = -1)
  {
    auto owned = std::make_unique<ScriptedAction>(p, "unpack");
    std::atomic<int> answer{-1};
    owned->onInit = [](ScriptedAction &) { return true; };
    owned->onRun = [&](ScriptedAction &self)
    { answer = self.unpackArchive(archive, TSD_ARCHIVE_BIN) ? 1 : 0; };
    owned->onEntry = [&](zip_file *entry, const std::string &target, const struct zip_stat &info, int kind)
    {
      targets.push_back(target);
      if (int(targets.size()) - 1 == failAt) return false;
      return tsdUnpackZipEntry(entry, p.folder(), target, int64_t(info.size), 0, kind == TSD_ARCHIVE_EXE);
    };
    p.queueAction(std::move(owned));
    EXPECT_TRUE(waitFor([&] { return answer >= 0; }));
    return answer == 1;
  }

  // Every file below the temporary folder with its content: what an escaping entry would change.
  std::map<std::string, std::string> snapshot()
  {
    std::map<std::string, std::string> files;
    for (const std::string &f : tsListFiles(games.path(), "*.*", true)) files[f] = readText(f);
    return files;
  }
};

TEST_F(ActionUnpackTest, anArchiveMadeWithZipUnpacksEveryEntryBesideIt)
{
  const std::string folder = makeGame();
  const std::string src = games.file("src");
  ASSERT_TRUE(tsCreateFolderTree(src + "/data/deep"));
  ASSERT_TRUE(tsWriteTextFile(src + "/readme.txt", "hello"));
  ASSERT_TRUE(tsWriteTextFile(src + "/data/deep/a.bin", "aaaa"));
  ASSERT_TRUE(tsCreateFolderTree(folder + "/pkg"));
  ASSERT_EQ(
      testRunProgram(
          {"sh", "-c", "cd '" + src + "' && zip -q -r '" + folder + "/pkg/content.zip' readme.txt data"}),
      0);

  TsdProject &p = open(folder, cb);
  TsLogCapture log;
  Names targets;
  EXPECT_TRUE(unpack(p, folder + "/pkg/content.zip", targets));
  EXPECT_EQ(readText(folder + "/pkg/readme.txt"), "hello");
  EXPECT_EQ(readText(folder + "/pkg/data/deep/a.bin"), "aaaa");
  EXPECT_TRUE(log.contains("Processing " + folder + "/pkg/content.zip..."));
  EXPECT_TRUE(log.contains(folder + "/pkg/readme.txt translated to " + folder + "/pkg/readme.txt"));
  EXPECT_TRUE(log.contains(folder + "/pkg/content.zip succesfully done"));
  // The folder entries "data/" and "data/deep/" are made as folders; only the files reach the handler.
  EXPECT_EQ(targets, (Names{folder + "/pkg/readme.txt", folder + "/pkg/data/deep/a.bin"}));
  EXPECT_TRUE(tsIsFolder(folder + "/pkg/data/deep"));

  // An empty archive is done at once; a damaged one is an error.
  // libzip writes no file for an archive without entries: the end record alone is one.
  ASSERT_TRUE(tsWriteTextFile(folder + "/empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')));
  targets.clear();
  EXPECT_TRUE(unpack(p, folder + "/empty.zip", targets));
  EXPECT_TRUE(targets.empty());
  ASSERT_TRUE(tsWriteTextFile(folder + "/broken.zip", "PK\x03\x04 not really"));
  EXPECT_FALSE(unpack(p, folder + "/broken.zip", targets));
  EXPECT_TRUE(log.contains("Couldn't open " + folder + "/broken.zip, error 19"));
}

// A folder entry stands for a folder: it is made (empty ones too) and never written as a file, and a
// file in its place is an unpack error that leaves the file as it was.
TEST_F(ActionUnpackTest, folderEntriesAreMadeAsFoldersAndAFileInTheirPlaceFailsTheArchive)
{
  const std::string folder = makeGame();
  craftZip(folder + "/dirs.zip", {{"empty/", ""}, {"deep/er/", ""}, {"deep/er/x.txt", "x"}});
  TsdProject &p = open(folder, cb);
  Names targets;
  EXPECT_TRUE(unpack(p, folder + "/dirs.zip", targets));
  EXPECT_EQ(targets, Names{folder + "/deep/er/x.txt"});
  EXPECT_TRUE(tsIsFolder(folder + "/empty"));
  EXPECT_EQ(readText(folder + "/deep/er/x.txt"), "x");

  const std::string same = "twenty-seven bytes of text.";
  craftZip(folder + "/clash.zip", {{"same", same}, {"same/", ""}, {"after.txt", "after"}});
  TsLogCapture log;
  targets.clear();
  EXPECT_FALSE(unpack(p, folder + "/clash.zip", targets));
  EXPECT_EQ(readText(folder + "/same"), same);
  EXPECT_TRUE(log.contains("Couldn't create folder " + folder + "/same"));
  EXPECT_EQ(std::string(p.getErrorDetail()), "\n" + folder + "/same");
  EXPECT_FALSE(tsPathExists(folder + "/after.txt"));
}

TEST_F(ActionUnpackTest, aFailingEntryStopsTheArchiveAndNamesItsTargetInTheErrorDetail)
{
  const std::string folder = makeGame();
  craftZip(folder + "/a.zip", {{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}});
  TsdProject &p = open(folder, cb);
  p.appendErrorDetail("old detail");
  TsLogCapture log;
  Names targets;
  EXPECT_FALSE(unpack(p, folder + "/a.zip", targets, 1));
  EXPECT_EQ(targets, (Names{folder + "/one.txt", folder + "/two.txt"}));
  EXPECT_EQ(std::string(p.getErrorDetail()), "\n" + folder + "/two.txt");
  EXPECT_TRUE(log.contains("Stop processing " + folder + "/a.zip"));
  EXPECT_FALSE(tsPathExists(folder + "/three.txt"));
}

TEST_F(ActionUnpackTest, entriesThatWouldLeaveTheGameFolderAreRefusedAndNothingOutsideChanges)
{
  const std::string folder = makeGame();
  ASSERT_TRUE(tsWriteTextFile(games.file("victim.txt"), "keep me"));
  const std::vector<CraftedEntry> escaping = {
      {"../victim.txt", "overwritten"},        {"..\\victim.txt", "overwritten"},
      {"sub/../../victim.txt", "overwritten"}, {games.file("victim.txt"), "overwritten"},
      {"C:/victim.txt", "overwritten"},        {"link", "../victim.txt", true},
  };
  TsdProject &p = open(folder, cb);
  for (const CraftedEntry &bad : escaping)
  {
    // A harmless entry first: the refusal comes before anything of the bad entry is written.
    craftZip(folder + "/evil.zip", {{"fine.txt", "fine"}, bad});
    const auto before = snapshot();
    TsLogCapture log;
    Names targets;
    EXPECT_FALSE(unpack(p, folder + "/evil.zip", targets)) << bad.name;
    EXPECT_EQ(targets, Names{folder + "/fine.txt"}) << bad.name;
    EXPECT_TRUE(log.contains("Entry " + bad.name + " of " + folder +
                             "/evil.zip leads out of the game folder, refused"))
        << bad.name;
    auto after = snapshot();
    after.erase(folder + "/fine.txt");
    auto expected = before;
    expected.erase(folder + "/fine.txt");
    EXPECT_EQ(after, expected) << bad.name;
    EXPECT_FALSE(tsPathExists(folder + "/link")) << bad.name;
  }
  EXPECT_EQ(readText(games.file("victim.txt")), "keep me");
}

TEST_F(ActionUnpackTest, translatedTargetsAreUsedAndMustStayInTheGameFolder)
{
  const std::string folder = makeGame();
  craftZip(folder + "/a.zip", {{"dir\\x.txt", "x"}});
  TranslatingCallback translating;
  TsdProject &p = open(folder, translating);
  translating.moveTo = folder + "/moved";
  TsLogCapture log;
  Names targets;
  EXPECT_TRUE(unpack(p, folder + "/a.zip", targets));
  EXPECT_EQ(readText(folder + "/moved/dir/x.txt"), "x");
  EXPECT_TRUE(log.contains(folder + "/dir/x.txt translated to " + folder + "/moved/dir/x.txt"));

  for (const std::string &outside : {games.file("Outside"), folder + "/../Outside", folder + "/.."})
  {
    translating.moveTo = outside;
    const auto before = snapshot();
    targets.clear();
    EXPECT_FALSE(unpack(p, folder + "/a.zip", targets)) << outside;
    EXPECT_TRUE(targets.empty()) << outside;
    EXPECT_EQ(snapshot(), before) << outside;
  }
  EXPECT_FALSE(tsPathExists(games.file("Outside")));
  loader.reset();
}
} // namespace
