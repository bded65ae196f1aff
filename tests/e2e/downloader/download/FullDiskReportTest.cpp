// A full disk ends the download with the disk-space error also when the disk reports a read that
// failed because of it before the failed write itself: libtorrent runs writes and hash checks on
// threads of their own, and the thread whose write failed can be preempted before it posts the report
// while another thread hashes the piece, reading from the disk what the failed write left there.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "support/bt/TestManifest.h"
#include "support/downloader/TestDiskUnderOrdering.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdDiskIoLayer.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"

#include <gtest/gtest.h>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/session.hpp>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A disk that hashes a piece only once the piece's writes are done below, and reports a write that
// failed only once the piece's hash has been reported: the hash then reads the piece from the disk,
// and its report comes first.
class FailedWriteReportedAfterHash final : public TsdDiskIoLayer
{
public:
  using TsdDiskIoLayer::TsdDiskIoLayer;

  bool async_write(lt::storage_index_t storage, const lt::peer_request &r, const char *buf,
                   std::shared_ptr<lt::disk_observer> o,
                   std::function<void(const lt::storage_error &)> handler,
                   lt::disk_job_flags_t flags) override
  {
    const Key key(storage, r.piece);
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->pieces[key].writing;
    }
    return below().async_write(
        storage, r, buf, std::move(o),
        [state = state_, key, handler = std::move(handler)](const lt::storage_error &error)
        {
          std::function<void()> hash;
          {
            std::lock_guard<std::mutex> lock(state->mutex);
            Piece &piece = state->pieces[key];
            --piece.writing;
            if (error) piece.failedWrites.push_back([handler, error] { handler(error); });
            if (piece.writing == 0) hash = std::exchange(piece.hash, nullptr);
          }
          if (!error) handler(error);
          if (hash) hash();
        },
        flags);
  }

  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)>
                      handler) override
  {
    const Key key(storage, piece);
    std::function<void()> issue =
        [this, state = state_, key, storage, piece, v2, flags, handler = std::move(handler)]
    {
      below().async_hash(storage, piece, v2, flags,
                         [state, key, handler](lt::piece_index_t p, const lt::sha1_hash &hash,
                                               const lt::storage_error &error)
                         {
                           handler(p, hash, error);
                           std::vector<std::function<void()>> held;
                           {
                             std::lock_guard<std::mutex> lock(state->mutex);
                             held.swap(state->pieces[key].failedWrites);
                           }
                           for (const std::function<void()> &report : held) report();
                         });
    };
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      Piece &p = state_->pieces[key];
      if (p.writing > 0)
      {
        p.hash = std::move(issue);
        return;
      }
    }
    issue();
  }

private:
  using Key = std::pair<lt::storage_index_t, lt::piece_index_t>;
  struct Piece
  {
    int writing = 0;                                 // writes issued below and not reported by it
    std::function<void()> hash;                      // the hash, issued once writing is 0
    std::vector<std::function<void()>> failedWrites; // reported once the hash has been
  };
  struct State
  {
    std::mutex mutex;
    std::map<Key, Piece> pieces;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The first error the project reported, or "".
std::string firstError(RecordingProjectCallback &cb)
{
  for (const std::string &r : cb.reports())
    if (r.rfind("error ", 0) == 0) return r;
  return {};
}

// A volume mounted over a folder for the scope.
struct SmallVolume
{
  std::string path;
  ~SmallVolume() { umount2(path.c_str(), MNT_DETACH); }
};
} // namespace

// The game is one piece: the last bytes of data.bin and the whole of tail.bin. The disk is full
// before the download, so the piece's write fails in data.bin before it reaches tail.bin, and the
// hash of the piece, reading from the disk, finds no tail.bin.
TEST(FullDiskReportTest, aFullDiskIsTheSpaceErrorAlsoWhenTheHashOfTheFailedPieceIsReportedFirst)
{
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
  TestLoaderScope scope;
  TestDiskUnderOrdering<FailedWriteReportedAfterHash> lateWrites;
  TestTempDir dir;
  const std::string folder = dir.file("Games/Game");
  const std::string seed = dir.file("seed/game");
  std::filesystem::create_directories(seed);
  std::filesystem::create_directories(folder);
  test_files::write_file(seed + "/data.bin", std::string(16000, 'd'));
  test_files::write_file(seed + "/tail.bin", std::string(300, 't'));
  SmallVolume volume{folder};
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
  ASSERT_TRUE(makeTestManifest(seed, folder + "/game.tsp", TestManifest(), dir.file("game.torrent")));
  {
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0)
    {
    }
    const int full = errno;
    close(fd);
    ASSERT_EQ(full, ENOSPC) << strerror(full);
  }
  TestHttpServer web;
  for (const char *name : {"data.bin", "tail.bin"})
    web.reply(std::string("/content/proj/1.0.5/game/") + name,
              {.body = test_files::read_file(seed + "/" + name), .contentType = "application/octet-stream"});
  TsLogCapture log;
  RecordingProjectCallback cb;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
  loader->addHttpSeed(web.url("/content").c_str(), 1);
  TsdProject &project = *static_cast<TsdProject *>(loader->openProject("game", folder.c_str(), &cb));
  project.startDownload();

  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return !firstError(cb).empty(); }))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_EQ(firstError(cb), "error " + std::to_string(TSD_ERROR_SPACE))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_EQ(project.errorDetail(), folder + "/data.bin") << joined(log.calls());
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); })) << joined(cb.reports());
}
