// The session's disk I/O reports a piece's clear and hash only after the writes of that piece issued
// before them, whatever order the disk below reports them in.
#include "tessor2/downloader/TsdDiskIoLayer.h"
#include "tessor2/downloader/TsdOrderedDiskIo.h"

#include <gtest/gtest.h>
#include <libtorrent/io_context.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/settings_pack.hpp>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The disk below: keeps each job's report, under the name the test gave the job, until the test
// has it reported.
class ScriptedDisk final : public TsdDiskIoLayer
{
public:
  ScriptedDisk() : TsdDiskIoLayer(nullptr) {}

  bool async_write(lt::storage_index_t, const lt::peer_request &, const char *,
                   std::shared_ptr<lt::disk_observer>, std::function<void(const lt::storage_error &)> handler,
                   lt::disk_job_flags_t) override
  {
    reports[name] = [handler] { handler(lt::storage_error()); };
    return false;
  }
  void async_clear_piece(lt::storage_index_t, lt::piece_index_t piece,
                         std::function<void(lt::piece_index_t)> handler) override
  {
    reports[name] = [handler, piece] { handler(piece); };
  }
  void
  async_hash(lt::storage_index_t, lt::piece_index_t piece, lt::span<lt::sha256_hash>, lt::disk_job_flags_t,
             std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler)
      override
  {
    reports[name] = [handler, piece] { handler(piece, lt::sha1_hash(), lt::storage_error()); };
  }
  void async_hash2(lt::storage_index_t, lt::piece_index_t piece, int, lt::disk_job_flags_t,
                   std::function<void(lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)>
                       handler) override
  {
    reports[name] = [handler, piece] { handler(piece, lt::sha256_hash(), lt::storage_error()); };
  }

  std::string name;                                     // of the next job
  std::map<std::string, std::function<void()>> reports; // of the jobs issued
};

struct Case
{
  const char *what;
  // "write NAME STORAGE PIECE", "clear ...", "hash ...", "hash2 ...": the session issues the job;
  // "done NAME": the disk below reports it.
  std::vector<const char *> steps;
  const char *reached; // the names of the reports the session got, in order
};

std::string run(const Case &c)
{
  ScriptedDisk *below = nullptr;
  lt::io_context ios;
  lt::settings_pack settings;
  lt::counters counters;
  std::unique_ptr<lt::disk_interface> disk = tsdOrderedDiskIo(
      [&](lt::io_context &, const lt::settings_interface &, lt::counters &)
      {
        auto d = std::make_unique<ScriptedDisk>();
        below = d.get();
        return d;
      })(ios, settings, counters);
  std::string reached;
  const auto reach = [&](const std::string &name) { reached += (reached.empty() ? "" : " ") + name; };
  for (const char *step : c.steps)
  {
    std::istringstream words(step);
    std::string op, name;
    int storage = 0, piece = 0;
    words >> op >> name >> storage >> piece;
    below->name = name;
    if (op == "write")
    {
      lt::peer_request r{};
      r.piece = lt::piece_index_t(piece);
      r.length = 16384;
      disk->async_write(lt::storage_index_t(storage), r, nullptr, nullptr,
                        [&, name](const lt::storage_error &) { reach(name); }, {});
    }
    else if (op == "clear")
      disk->async_clear_piece(lt::storage_index_t(storage), lt::piece_index_t(piece),
                              [&, name](lt::piece_index_t) { reach(name); });
    else if (op == "hash")
      disk->async_hash(lt::storage_index_t(storage), lt::piece_index_t(piece), {}, {},
                       [&, name](lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)
                       { reach(name); });
    else if (op == "hash2")
      disk->async_hash2(lt::storage_index_t(storage), lt::piece_index_t(piece), 0, {},
                        [&, name](lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)
                        { reach(name); });
    else
      below->reports.at(name)();
  }
  return reached;
}
} // namespace

TEST(OrderedDiskIoTest, aClearIsReportedAfterTheWritesOfItsPieceIssuedBeforeIt)
{
  const Case cases[] = {
      {"the write reported after the clear", {"write w 0 1", "clear c 0 1", "done c", "done w"}, "w c"},
      {"both in order", {"write w 0 1", "done w", "clear c 0 1", "done c"}, "w c"},
      {"two writes of the piece, reported late and out of order",
       {"write a 0 1", "write b 0 1", "clear c 0 1", "done c", "done b", "done a"},
       "b a c"},
      {"a write of another piece", {"write w 0 2", "clear c 0 1", "done c", "done w"}, "c w"},
      {"a write of the same piece of another torrent",
       {"write w 1 1", "clear c 0 1", "done c", "done w"},
       "c w"},
      {"a write issued after the clear (the piece fetched again)",
       {"clear c 0 1", "write w 0 1", "done c", "done w"},
       "c w"},
      {"two clears waiting for one write keep their order",
       {"write w 0 1", "clear c 0 1", "clear d 0 1", "done c", "done d", "done w"},
       "w c d"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c), c.reached) << c.what;
}

// A write that failed drops its block before its report, so a hash reading the piece from the disk
// can end first; the session gets the write's report (a full disk, say) before the hash's.
TEST(OrderedDiskIoTest, aHashIsReportedAfterTheWritesOfItsPieceIssuedBeforeIt)
{
  const Case cases[] = {
      {"the write reported after the hash", {"write w 0 1", "hash h 0 1", "done h", "done w"}, "w h"},
      {"the write reported after a block hash", {"write w 0 1", "hash2 h 0 1", "done h", "done w"}, "w h"},
      {"both in order", {"write w 0 1", "done w", "hash h 0 1", "done h"}, "w h"},
      {"a write of another piece", {"write w 0 2", "hash h 0 1", "done h", "done w"}, "h w"},
      {"a write issued after the hash", {"hash h 0 1", "write w 0 1", "done h", "done w"}, "h w"},
      {"a hash and then a clear waiting for one write keep their order",
       {"write w 0 1", "hash h 0 1", "clear c 0 1", "done h", "done c", "done w"},
       "w h c"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c), c.reached) << c.what;
}
