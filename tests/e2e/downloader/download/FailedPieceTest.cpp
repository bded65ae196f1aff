// A piece that fails its hash check is fetched again, also when the disk reports the piece's write
// only after the session has cleared the piece (as libtorrent's disk threads do on a loaded machine).
// The web seed sends bytes that fail every hash; a seeder that joins later has the whole game. And
// while nothing comes, the report says why.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestManifest.h"
#include "support/downloader/TestDiskUnderOrdering.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/downloader/TsdDiskIoLayer.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"

#include <gtest/gtest.h>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/session.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace
{
// A disk whose write reports come late: a piece's writes are reported only once the piece's hash
// check has been reported and, when the session asked for a clear of the piece on that report (the
// check failed), once the clear has been reported too.
class LateWriteReports final : public TsdDiskIoLayer
{
public:
  using TsdDiskIoLayer::TsdDiskIoLayer;

  bool async_write(lt::storage_index_t storage, const lt::peer_request &r, const char *buf,
                   std::shared_ptr<lt::disk_observer> o,
                   std::function<void(const lt::storage_error &)> handler,
                   lt::disk_job_flags_t flags) override
  {
    const Key key(storage, r.piece);
    state_->writeIssued(key);
    return below().async_write(
        storage, r, buf, std::move(o),
        [state = state_, key, handler = std::move(handler)](const lt::storage_error &error)
        { state->reportOrHold(key, [handler, error] { handler(error); }); },
        flags);
  }

  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)>
                      handler) override
  {
    const Key key(storage, piece);
    below().async_hash(storage, piece, v2, flags,
                       [state = state_, key, handler = std::move(handler)](
                           lt::piece_index_t p, const lt::sha1_hash &hash, const lt::storage_error &error)
                       {
                         handler(p, hash, error);
                         state->hashReported(key);
                       });
  }

  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                         std::function<void(lt::piece_index_t)> handler) override
  {
    const Key key(storage, index);
    state_->clearIssued(key);
    below().async_clear_piece(storage, index,
                              [state = state_, key, handler = std::move(handler)](lt::piece_index_t p)
                              {
                                handler(p);
                                state->clearReported(key);
                              });
  }

private:
  using Key = std::pair<lt::storage_index_t, lt::piece_index_t>;

  class State
  {
  public:
    void writeIssued(const Key &key)
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_.erase(key);
    }
    void reportOrHold(const Key &key, std::function<void()> report)
    {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!released_.count(key))
        {
          held_[key].push_back(std::move(report));
          return;
        }
      }
      report();
    }
    void hashReported(const Key &key)
    {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (clearing_.count(key)) return; // the check failed: held until the clear is reported
      }
      release(key);
    }
    void clearIssued(const Key &key)
    {
      std::lock_guard<std::mutex> lock(mutex_);
      clearing_.insert(key);
    }
    void clearReported(const Key &key)
    {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        clearing_.erase(key);
      }
      release(key);
    }

  private:
    void release(const Key &key)
    {
      std::vector<std::function<void()>> due;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(key);
        due.swap(held_[key]);
        held_.erase(key);
      }
      for (const std::function<void()> &report : due) report();
    }

    std::mutex mutex_;
    std::map<Key, std::vector<std::function<void()>>> held_;
    std::set<Key> released_; // pieces whose writes are reported at once until the next write
    std::set<Key> clearing_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FailedPieceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Three files of a few pieces each, so that the web seed fails pieces in more than one file.
    std::mt19937 random(5);
    for (int i = 0; i < 3; ++i)
    {
      std::string bytes(40000 + i * 7000, '\0');
      for (char &c : bytes) c = char(random());
      const std::string path = dir.file("seed/game/data" + std::to_string(i) + ".bin");
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
      files.push_back(path);
    }
    folder = dir.file("Games/Game");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(makeTestManifest(dir.file("seed/game"), folder + "/game.tsp", TestManifest(),
                                 dir.file("game.torrent")));
    // The web seed answers every file with bytes of the right length that fail every hash check.
    for (const std::string &path : files)
    {
      const std::string name = std::filesystem::path(path).filename();
      web.reply("/content/proj/1.0.5/game/" + name,
                {.body = std::string(std::filesystem::file_size(path), 'x'),
                 .contentType = "application/octet-stream"});
    }
  }

  TestLoaderScope scope;
  TestDiskUnderOrdering<LateWriteReports> lateDisk;
  TestTempDir dir;
  std::vector<std::string> files;
  std::string folder;
  TestHttpServer web;
  TsLogCapture log;
  RecordingProjectCallback cb;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
};
} // namespace

TEST_F(FailedPieceTest, aPieceWhoseWriteIsReportedAfterItsClearIsFetchedAgainFromAPeer)
{
  loader->addHttpSeed(web.url("/content").c_str(), 1);
  TsdProject &project = *static_cast<TsdProject *>(loader->openProject("game", folder.c_str(), &cb));
  project.startDownload();
  // The seed is banned once it failed a few pieces; pieces it sent meanwhile fail after the ban.
  ASSERT_TRUE(
      testWaitFor(kTransferMs, [&]
                  { return log.anyContains("failed: peer banned") && log.anyContains("hash for piece"); }))
      << joined(log.calls()) << joined(cb.reports());

  TestBtPeer seeder(dir.file("game.torrent"), dir.file("seed"), dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << seeder.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder.log() << joined(log.calls()) << joined(cb.reports());
  for (const std::string &path : files)
  {
    const std::string name = std::filesystem::path(path).filename();
    EXPECT_EQ(test_files::read_file(folder + "/" + name), test_files::read_file(path)) << name;
  }
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}

// A peer that has nothing yet is named as connected, with why nothing comes from it, beside how many
// pieces are missing.
TEST_F(FailedPieceTest, theReportNamesAConnectedPeerWithWhyNothingComesFromIt)
{
  ScopedEnv interval("VORNAK_DOWNLOAD_REPORT_INTERVAL", "1");
  tsDeploymentReload(); // the loader scope reloads the defaults at the end
  TestTempDir emptyData;
  TestBtPeer empty(dir.file("game.torrent"), emptyData.path(), dir.path());
  ASSERT_TRUE(empty.ok()) << empty.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(empty.port()));
  TsdProject &project = *static_cast<TsdProject *>(loader->openProject("game", folder.c_str(), &cb));
  project.startDownload();
  const std::string named = "connected: peer 127.0.0.1:" + std::to_string(empty.port()) +
                            " (the peer has none of the missing pieces); 9 pieces missing";
  EXPECT_TRUE(testWaitFor(kTransferMs, [&] { return log.anyContains(named); }))
      << named << "\n"
      << empty.log() << joined(log.calls());
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}
