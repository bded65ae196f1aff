// Test helpers for the check, uninstall and purify actions: a game folder with a manifest whose files
// the test writes, a callback that keeps the lists it is handed, and zip archives made with libzip.
#pragma once

#include "prog/1stPartyLibs/tessor2/downloader/project/projectFixture.h"
#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/tsdFiles.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using Names = std::vector<std::string>;

// Records the reports, and the texts of every list handed to onCheckDone.
class ListCallback : public RecordingProjectCallback
{
public:
  void onCheckDone(ITessor2Strings *files) override
  {
    Names names;
    for (uint32_t i = 0; files && i < files->count(); ++i) names.push_back(files->get(i));
    {
      std::lock_guard<std::mutex> lock(listLock_);
      list_ = names;
    }
    RecordingProjectCallback::onCheckDone(files);
  }
  Names list()
  {
    std::lock_guard<std::mutex> lock(listLock_);
    return list_;
  }
  bool has(const std::string &report)
  {
    const auto r = reports();
    return std::find(r.begin(), r.end(), report) != r.end();
  }

private:
  std::mutex listLock_;
  Names list_;
};

// Writes the file with the given bytes and modification time (0: left as written).
inline void writeAt(const std::string &path, const std::string &bytes, int64_t mtime = 0)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(tsWriteTextFile(path, bytes));
  if (mtime)
  {
    ASSERT_TRUE(tsSetFileTime(path, mtime));
  }
}

// A zip archive written with libzip: each entry's name, content and time.
struct ZipEntry
{
  std::string name;
  std::string content;
  int64_t mtime = 1600000000;
};
inline std::string zipBytes(const std::string &scratch, const std::vector<ZipEntry> &entries)
{
  int error = 0;
  zip_t *zip = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  if (!zip) return {};
  for (const ZipEntry &e : entries)
  {
    zip_source_t *source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0);
    zip_file_set_mtime(zip, zip_uint64_t(index), time_t(e.mtime), 0);
  }
  EXPECT_EQ(zip_close(zip), 0);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(tsReadFile(scratch, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// One file of the generated game: its path, content and manifest time, and whether the manifest tags
// it (an archive, a pack).
struct GameFile
{
  std::string path;
  std::string content;
  int64_t mtime = 0;
};

class ActionTest : public ProjectTest
{
protected:
  // Builds the manifest of the files (format 2, one made-up piece hash per 16 KiB) with the given
  // tags, writes it as <folder>/game.tsp and, when install is set, installs every file with its time.
  std::string makeInstalledGame(const std::vector<GameFile> &files,
                                const std::vector<std::pair<std::string, Names>> &tags, bool install = true)
  {
    TspBuilder b;
    b.format(2);
    int64_t total = 0;
    for (const GameFile &f : files)
    {
      Names parts;
      std::string rest = f.path;
      for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1))
        parts.push_back(rest.substr(0, slash));
      parts.push_back(rest);
      b.file(parts, int64_t(f.content.size()), sha1Of('h'), f.mtime);
      total += int64_t(f.content.size());
    }
    b.info().dictMember("pieces").setString(std::string(size_t(20 * ((total + 16383) / 16384)), 'P'));
    for (const auto &tag : tags) b.tag(tag.first, "", tag.second);
    folder = makeGame(b.bytes());
    if (install)
      for (const GameFile &f : files) writeAt(folder + "/" + f.path, f.content, f.mtime);
    return folder;
  }

  // Runs the action the start operation queues and waits for its end report.
  void runToEnd(const std::function<void()> &start, const std::string &endReport)
  {
    start();
    ASSERT_TRUE(waitFor([&] { return list.has(endReport); })) << joinedLog();
    // The final resetStatus follows the report.
    waitFor([&] { return log.anyContains("Delete complete action"); });
  }

  std::string joinedLog()
  {
    std::string out;
    for (const std::string &l : log.calls()) out += l + "\n";
    return out;
  }

  // The projects report until the loader is gone; the callback must outlive them.
  void TearDown() override { loader.reset(); }

  TsLogCapture log;
  ListCallback list;
  std::string folder;
};
