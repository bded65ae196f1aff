// A program's own settings file at its start: read when it can be, and otherwise kept for the user,
// moved aside under a name that says so before anything is saved over it, or kept from every save
// where it cannot be moved.
#include "tessor2/base/tsSettingsBlk.h"

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsBlkFile.h"
#include "tsTestTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tstest::exists;
using tstest::readFile;
using tstest::writeFile;

namespace
{
class SettingsBlkTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
  }
  void TearDown() override
  {
    DataBlock::fatalIfFileMissing = missing_;
    DataBlock::fatalIfLoadFails = fails_;
  }

  TsSettingsLoad load(DataBlock &blk, const std::string &path)
  {
    return tsLoadSettingsBlk(blk, path, &tsLoadBlkFile);
  }

  // The names in the folder that begin with the prefix.
  std::vector<std::string> namesStarting(const std::string &prefix) const
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename());
    return names;
  }

  TestTempDir dir_;

private:
  bool missing_ = DataBlock::fatalIfFileMissing;
  bool fails_ = DataBlock::fatalIfLoadFails;
};
} // namespace

TEST_F(SettingsBlkTest, aFileThatCannotBeReadIsMovedAsideWithItsBytesAndTheBlockIsEmpty)
{
  const std::string path = dir_ / "settings.blk";
  struct Case
  {
    const char *what;
    std::function<void()> make;
    const char *problem;
    const char *bytes; // what the aside copy holds; null for an entry that is no regular file
  } cases[] = {
      {"an unclosed quote", [&] { writeFile(path, "project:t=\"game\n"); },
       "its content is not valid settings", "project:t=\"game\n"},
      {"garbage", [&] { writeFile(path, "\x01\x02 not { settings"); }, "its content is not valid settings",
       "\x01\x02 not { settings"},
      {"empty", [&] { writeFile(path, ""); }, "it is empty", ""},
      // Never opened: a FIFO nobody writes to would hold the load.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is a FIFO, not a regular file",
       nullptr},
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, "it is a folder, not a regular file",
       nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    c.make();
    DataBlock blk;
    blk.setInt("stale", 1);
    const TsSettingsLoad r = load(blk, path);
    EXPECT_EQ(r.outcome, TsSettingsLoad::MovedAside);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(blk.paramCount(), 0);
    EXPECT_FALSE(exists(path));
    const std::vector<std::string> aside = namesStarting("settings.blk.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(r.asidePath, dir_ / aside[0]);
    if (c.bytes)
    {
      EXPECT_EQ(readFile(r.asidePath), c.bytes);
    }
    EXPECT_EQ(r.message(), "The settings file " + path + " could not be read (" + c.problem +
                               "): it was moved to " + r.asidePath + ", and the default settings are used");
    // A new file can be saved now; the aside copy stays as it was.
    blk.setInt("fresh", 2);
    ASSERT_TRUE(blk.saveToTextFile(path.c_str()));
    EXPECT_TRUE(exists(r.asidePath));
  }
}

TEST_F(SettingsBlkTest, aReadableOrMissingFileIsNotMoved)
{
  const std::string path = dir_ / "settings.blk";
  DataBlock blk;
  TsSettingsLoad r = load(blk, path);
  EXPECT_EQ(r.outcome, TsSettingsLoad::Missing);
  EXPECT_EQ(r.message(), "");
  // A link that leads nowhere yet counts as no file: a save makes the file it names.
  ASSERT_EQ(::symlink("real.blk", path.c_str()), 0);
  EXPECT_EQ(load(blk, path).outcome, TsSettingsLoad::Missing);

  writeFile(dir_ / "real.blk", "language:t=\"Deutsch\"\n");
  r = load(blk, path);
  EXPECT_EQ(r.outcome, TsSettingsLoad::Loaded);
  EXPECT_EQ(r.problem, "");
  EXPECT_STREQ(blk.getStr("language", ""), "Deutsch");
  EXPECT_TRUE(namesStarting("settings.blk.unreadable-").empty());
}

// A program whose save writes an empty file for settings without a value reads one back as such; a
// file that holds bytes it cannot read is still moved aside.
TEST_F(SettingsBlkTest, anEmptyFileIsNoSettingsForAProgramThatSavesOneSo)
{
  const std::string path = dir_ / "settings.blk";
  struct Case
  {
    const char *bytes;
    TsSettingsLoad::Outcome outcome;
  } cases[] = {
      {"", TsSettingsLoad::Loaded},
      {"project:t=\"game\n", TsSettingsLoad::MovedAside},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.bytes);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    writeFile(path, c.bytes);
    DataBlock blk;
    blk.setInt("stale", 1);
    const TsSettingsLoad r = tsLoadSettingsBlk(blk, path, &tsLoadBlkFile, TsEmptySettingsFile::NoSettings);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(blk.paramCount(), 0);
    EXPECT_EQ(namesStarting("settings.blk.unreadable-").size(), c.outcome == TsSettingsLoad::Loaded ? 0u : 1u);
    if (c.outcome == TsSettingsLoad::Loaded)
    {
      EXPECT_EQ(r.message(), "");
      EXPECT_EQ(readFile(path), "");
    }
  }
}

TEST_F(SettingsBlkTest, aFileThatCannotBeMovedAsideIsNeverSavedOver)
{
  // The settings file is a link in a folder whose sticky bit keeps others' entries (the link is
  // root's), to a broken file in a folder the user may write: the link cannot be moved, but a save
  // through it could replace the broken file. The user is nobody, in a child.
  ASSERT_EQ(::mkdir((dir_ / "sticky").c_str(), 01777), 0);
  ASSERT_EQ(::mkdir((dir_ / "open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  writeFile(dir_ / "open/real.blk", "broken:t=\"");
  ASSERT_EQ(::chmod((dir_ / "open/real.blk").c_str(), 0666), 0);
  const std::string path = dir_ / "sticky/settings.blk";
  ASSERT_EQ(::symlink("../open/real.blk", path.c_str()), 0);
  const int rc = tstest::runAsNobody(
      [&]
      {
        DataBlock blk;
        const TsSettingsLoad r = load(blk, path);
        // The system answers EPERM or EACCES for the sticky folder.
        if (r.outcome != TsSettingsLoad::Kept || r.moveError.empty()) return 1;
        const std::string kept = path +
                                 ": it is kept as it is: it could not be read (its content is not "
                                 "valid settings) nor moved aside (" +
                                 r.moveError + ")";
        blk.setInt("fresh", 1);
        if (blk.saveToTextFile(path.c_str()) || errno != EPERM) return 2;
        if (tsSettingsSaveFailure(path, errno) != kept) return 3;
        if (r.message() != "The settings file " + path +
                               " could not be read (its content is not valid settings) nor moved aside (" +
                               r.moveError + "): the default settings are used and are not saved over it")
          return 4;
        return 0;
      });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile(dir_ / "open/real.blk"), "broken:t=\"");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "open"), {}), 1);
}
