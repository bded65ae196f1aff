// Fixtures of the resource patcher tests: make_respatch.py writes them once per test program into a
// temporary folder (removed at exit); each test copies what it changes into its own folder. Also a
// recording progress bar and a fixture class that turns the BLK fatality switches off, as the updater
// run does, and puts them back afterwards.
#pragma once

#include "gameLibs/gameResPatcher/gameResPatcher.h"

#include "engine2/ioSys/dataBlock.h"
#include "support/engineLogCapture.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace respatch_test
{
using test_files::read_file;
using test_files::write_file;

// Folder holding the fixtures (with a trailing '/'); empty when the script failed.
inline const std::string &fixture_dir()
{
  struct Dir
  {
    TestTempDir tmp;
    std::string path;
    Dir()
    {
      if (testRunProgram({"/usr/bin/python3", kRespatchFixtureScript, tmp.file("f")}) == 0)
        path = tmp.file("f") + "/";
    }
  };
  static Dir dir;
  return dir.path;
}

inline std::string fixture(const std::string &name)
{
  return fixture_dir() + name;
}

// The content generator of make_respatch.py (never a zero byte), for checking copied bytes.
inline std::string data(int seed, int n)
{
  std::string s;
  for (int i = 0; i < n; i++) s += char(1 + (seed * 37 + i * 11 + (i >> 7)) % 255);
  return s;
}

inline std::string sha256_hex(const std::string &bytes)
{
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; i++) hex += {digits[md[i] >> 4], digits[md[i] & 15]};
  return hex;
}

// SHA-256 of every file below a folder, by relative path (folders and links listed too).
inline std::map<std::string, std::string> tree_sha256(const std::string &dir)
{
  std::map<std::string, std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
  {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    if (e.is_symlink())
      out[rel] = "link:" + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "dir";
    else
      out[rel] = sha256_hex(read_file(e.path().string()));
  }
  return out;
}

// Progress bar that records what the patcher reports and can cancel the run once a stage has begun
// and a number of cancellation questions have been asked in it.
class RecordingBar final : public IGameResPatchProgressBar
{
public:
  void resetProgress(int stage) override
  {
    stages.push_back(stage);
    progress.emplace_back();
  }
  void setPatchProgress(int value) override
  {
    if (!progress.empty()) progress.back().push_back(value);
  }
  bool isCancelled() override
  {
    if (cancelStage < 0 || stages.empty() || stages.back() != cancelStage) return false;
    return ++askedInStage > cancelAfter;
  }
  // Cancels in `stage` after `after` questions asked in it.
  void cancelIn(int stage, int after)
  {
    cancelStage = stage;
    cancelAfter = after;
  }

  std::vector<int> stages;
  std::vector<std::vector<int>> progress; // per reset
  int cancelStage = -1;
  int cancelAfter = 0;
  int askedInStage = 0;
};

class RespatchTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(fixture_dir().empty()) << "make_respatch.py failed";
    saved = {DataBlock::fatalIfFileMissing, DataBlock::fatalIfLoadFails, DataBlock::fatalIfWrongType,
             DataBlock::fatalIfParamMissing};
    DataBlock::fatalIfFileMissing = DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = DataBlock::fatalIfParamMissing = false;
  }
  void TearDown() override
  {
    DataBlock::fatalIfFileMissing = saved[0];
    DataBlock::fatalIfLoadFails = saved[1];
    DataBlock::fatalIfWrongType = saved[2];
    DataBlock::fatalIfParamMissing = saved[3];
  }

  // Copies a fixture folder into the test's own folder and returns the copy's path.
  std::string copyFixture(const std::string &name)
  {
    const std::string to = tmp.file(name);
    std::filesystem::copy(fixture(name), to, std::filesystem::copy_options::recursive);
    return to;
  }

  TestTempDir tmp;
  EngineLogCapture log;

private:
  std::vector<bool> saved;
};
} // namespace respatch_test
