/*
 * Checks how the agent's settings are loaded, changed and saved, using a real file in a temporary
 * data folder. The fixture points XDG_DATA_HOME at that folder and fixes the locale variables, so
 * the initial values are English and a two-hour interval. Most tests write a file, load it into a
 * fresh AgentSettings and compare both the values and the captured log. Loads that could block run
 * in a child process, whose exit code tells which check failed.
 */
#include "agent/agentSettings.h"

#include "engine2/ioSys/dataBlock.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace
{
class AgentSettingsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // These flags are static, so they hold for the whole process; they are cleared because the
    // tests load missing and malformed files on purpose and go on to look at the result.
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = false;
    DataBlock::fatalIfParamMissing = false;
  }

  std::string settingsFile() const { return dir_ / "data/Vornak/VnAgent/vnagent.blk"; }
  void writeSettings(const std::string &text)
  {
    AgentSettings().path(false); // makes the folder
    std::ofstream(settingsFile(), std::ios::binary) << text;
  }
  std::string readSettings() const { return read_bytes(settingsFile()); }
  static std::string read_bytes(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Declared before data_, whose initializer uses it. Members are destroyed in reverse order, so
  // the variables are put back before the folder object goes.
  TestTempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").c_str()};
  // LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG, so they are given null to leave the choice to
  // LANG.
  ScopedEnv language_{"LANGUAGE", nullptr};
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
  ScopedEnv lang_{"LANG", "en_US.UTF-8"};
};

// Two names need care. "30m" loads as the default, 7200000 ms, and is then named "default", while
// "31m" is the name that stands for 30 minutes, 1800000 ms. "default" and "2h" have equal times
// but keep separate names. "once" is -1, not a time.
TEST_F(AgentSettingsTest, everyIntervalNameLoads)
{
  struct Case
  {
    const char *name;
    int ms;              // checkIntervalMs
    const char *written; // checkIntervalName
    const char *line;
  } cases[] = {
      {"default", 7200000, "default", "Check updates default (each 2 hours)"},
      {"10m", 600000, "10m", "Check updates each 10 minutes"},
      {"15m", 900000, "15m", "Check updates each 15 minutes"},
      {"30m", 7200000, "default", "Check updates default (each 2 hours)"},
      {"31m", 1800000, "31m", "Check updates each 30 minutes"},
      {"1h", 3600000, "1h", "Check updates each 1 hours"},
      {"2h", 7200000, "2h", "Check updates each 2 hours"},
      {"3h", 10800000, "3h", "Check updates each 3 hours"},
      {"6h", 21600000, "6h", "Check updates each 6 hours"},
      {"12h", 43200000, "12h", "Check updates each 12 hours"},
      {"once", -1, "once", "Check updates once"},
  };
  // Ties the table to the enum: a new interval fails here until a row is added for it.
  ASSERT_EQ(AgentSettings::INTERVAL_COUNT, 11);
  for (const Case &c : cases)
  {
    writeSettings(std::string("check:t=\"") + c.name + "\"\n");
    // A new capture for each case, so a line logged by an earlier one cannot satisfy the check.
    EngineLogCapture log;
    AgentSettings s;
    s.load();
    EXPECT_EQ(s.checkIntervalMs(), c.ms) << c.name;
    EXPECT_STREQ(s.checkIntervalName(), c.written) << c.name;
    EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.text();
  }
}

TEST_F(AgentSettingsTest, badValuesKeepTheSettingAsItWas)
{
  writeSettings("language:t=\"German\"\ncheck:t=\"5m\"\n");
  EngineLogCapture log;
  AgentSettings s;
  s.load();
  EXPECT_EQ(s.language(), "English");
  EXPECT_EQ(s.checkIntervalMs(), 7200000);
  EXPECT_TRUE(log.contains("Unsupported language name German"));
  EXPECT_TRUE(log.contains("Unsupported check interval value 5m"));

  s.setLanguage("Russian");
  s.setLanguage("russian");
  EXPECT_EQ(s.language(), "Russian");
  EXPECT_EQ(s.dateLocaleId(), 25);
  s.setLanguage("English");
  EXPECT_EQ(s.dateLocaleId(), 9);
  // An empty name is refused like an unknown one, so the -1 of "once" stays.
  s.setCheckIntervalName("once");
  s.setCheckIntervalName("");
  EXPECT_EQ(s.checkIntervalMs(), -1);
}

TEST_F(AgentSettingsTest, theInterfaceLanguageGivesTheInitialLanguage)
{
  {
    // Has to be set before the object is made, since the language is checked without any load.
    // Leaving the block restores en_US, which the last check relies on.
    ScopedEnv lang("LANG", "ru_RU.UTF-8");
    AgentSettings s;
    EXPECT_EQ(s.language(), "Russian");
    // Loading starts again from the initial values: a file without keys leaves them.
    writeSettings("");
    // Set to 600000 ms first, so that the 7200000 seen after the load proves the reset.
    s.setCheckIntervalName("10m");
    s.load();
    EXPECT_EQ(s.language(), "Russian");
    EXPECT_EQ(s.checkIntervalMs(), 7200000);
  }
  EXPECT_EQ(AgentSettings().language(), "English");
}

TEST_F(AgentSettingsTest, missingAndBrokenFilesLeaveTheInitialValues)
{
  {
    EngineLogCapture log;
    AgentSettings s;
    s.setCheckIntervalName("1h");
    s.load();
    EXPECT_EQ(s.checkIntervalMs(), 7200000);
    EXPECT_TRUE(log.contains("File " + settingsFile() + " doesn't exist")) << log.text();
  }
  {
    // The language line is well formed, yet English is expected: one bad line discards the whole
    // file, not just its own key.
    writeSettings("language:t=\"Russian\"\ncheck:t=\"1h\n"); // unclosed string
    EngineLogCapture log;
    AgentSettings s;
    s.load();
    EXPECT_EQ(s.language(), "English");
    EXPECT_EQ(s.checkIntervalMs(), 7200000);
    EXPECT_TRUE(log.contains("Couldn't load " + settingsFile())) << log.text();
  }
}

TEST_F(AgentSettingsTest, filesThatAreNoBlkTextLeaveTheInitialValues)
{
  // A valid setting at the head of the oversized file. If that file were parsed, the interval
  // would be 21600000 ms, so only its size can be the reason for the initial value.
  const std::string text = "check:t=\"6h\"\n";
  struct Case
  {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      // The agent's streams would end the agent at the cut.
      {"binary BLK cut short", [&] { writeSettings(std::string("\0BBF\x03\0\0\0\x40\0\0\0\x02\0", 14)); }},
      // Reading it would wait for a writer for good.
      {"FIFO", [&] { ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0); }},
      {"link to a device", [&] { ASSERT_EQ(symlink("/dev/zero", settingsFile().c_str()), 0); }},
      {"larger than 64 KiB", [&] { writeSettings(text + "//" + std::string(70000, 'x') + "\n"); }},
  };
  for (const Case &c : cases)
  {
    AgentSettings().path(false); // makes the folder
    // mkfifo and symlink fail when the name is taken, so the previous case's entry goes first. For
    // the link this removes the link, not the device. The result is ignored because there may be
    // nothing to remove.
    unlink(settingsFile().c_str());
    c.make();
    // In a child with a time limit: a load that hangs fails the case instead of holding the test.
    const int code = testRunInChild(
        [&]
        {
          EngineLogCapture log;
          AgentSettings s;
          s.setCheckIntervalName("10m");
          s.load();
          // Exit code 2 means the interval was not reset, 3 that the log line is missing.
          if (s.checkIntervalMs() != 7200000) return 2;
          return log.contains("Couldn't load " + settingsFile()) ? 0 : 3;
        },
        10000);
    EXPECT_EQ(code, 0) << c.what;
  }
}

TEST_F(AgentSettingsTest, saveWritesBothKeysAndReplacesTheFile)
{
  writeSettings("language:t=\"Russian\"\ncheck:t=\"30m\"\nother:i=5\n");
  AgentSettings s;
  s.load();
  EXPECT_EQ(s.language(), "Russian");
  EXPECT_STREQ(s.checkIntervalName(), "default");
  ASSERT_TRUE(s.save());
  // Saving rewrites the file from the two known settings, so other:i=5 is gone, and "30m" comes
  // back as "default" because that is what it was loaded as. Lines end in CR LF.
  EXPECT_EQ(readSettings(), "language:t=\"Russian\"\r\ncheck:t=\"default\"\r\n");
  s.setCheckIntervalName("31m");
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readSettings(), "language:t=\"Russian\"\r\ncheck:t=\"31m\"\r\n");
  AgentSettings again;
  again.load();
  EXPECT_EQ(again.checkIntervalMs(), 1800000);
}

TEST_F(AgentSettingsTest, aFailedSaveIsLoggedSaysWhyAndKeepsTheValues)
{
  // The settings file's place is taken by a folder.
  AgentSettings().path(false);
  ASSERT_EQ(mkdir(settingsFile().c_str(), 0700), 0);
  EngineLogCapture log;
  AgentSettings s;
  s.setLanguage("Russian");
  EXPECT_FALSE(s.save());
  EXPECT_EQ(s.language(), "Russian");
  EXPECT_TRUE(log.contains("Couldn't write " + settingsFile())) << log.text();
  // Why, for the settings window to tell.
  std::string why;
  EXPECT_FALSE(s.save(&why));
  EXPECT_EQ(why, settingsFile() + ": it is a folder, not a regular file");
}

TEST_F(AgentSettingsTest, anUnreadableFileIsMovedAsideWithItsBytesAndTheLogSaysWhere)
{
  struct Case
  {
    const char *what;
    // The binary case passes its length of 14 because the bytes begin with NUL, which would
    // otherwise give an empty string.
    std::string bytes;
    bool fifo;
    const char *problem;
  } cases[] = {
      {"an unclosed quote", "check:t=\"6h\n", false, "its content is not valid settings"},
      {"garbage", "\x7f\x01 no { settings", false, "its content is not valid settings"},
      {"empty", "", false, "it is empty"},
      {"binary BLK cut short", std::string("\0BBF\x03\0\0\0\x40\0\0\0\x02\0", 14), false,
       "its content is not valid settings"},
      {"FIFO", "", true, "it is a FIFO, not a regular file"},
  };
  const std::string folder = dir_ / "data/Vornak/VnAgent";
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Removes the files set aside by earlier cases, so that exactly one is expected below.
    std::filesystem::remove_all(folder);
    if (c.fifo)
    {
      AgentSettings().path(false); // makes the folder
      ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
    }
    else
      writeSettings(c.bytes);
    // In a child with a time limit: a load that hangs fails the case instead of holding the test.
    const int code = testRunInChild(
        [&]
        {
          EngineLogCapture log;
          AgentSettings s;
          s.load();
          // The newline pins the end of the log line: nothing may follow the path there.
          if (!log.contains("Couldn't load " + settingsFile() + "\n")) return 2;
          const std::string said = "The settings file " + settingsFile() + " could not be read (" +
                                   c.problem + "): it was moved to " + settingsFile() + ".unreadable-";
          if (log.text().find(said) == std::string::npos) return 3;
          // The load has moved the bad file away, so this save creates a new one and the old bytes
          // survive.
          s.setCheckIntervalName("1h");
          return s.save() ? 0 : 4;
        },
        10000);
    EXPECT_EQ(code, 0);
    std::vector<std::string> aside;
    for (const auto &e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("vnagent.blk.unreadable-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    // A FIFO has no bytes to compare, and opening it for reading would wait for a writer.
    if (!c.fifo)
    {
      EXPECT_EQ(read_bytes(aside[0]), c.bytes);
    }
    // Written by the child: 1h was set there, and English is the initial value, as nothing was
    // taken from the bad file.
    EXPECT_EQ(readSettings(), "language:t=\"English\"\r\ncheck:t=\"1h\"\r\n");
  }
}
} // namespace
