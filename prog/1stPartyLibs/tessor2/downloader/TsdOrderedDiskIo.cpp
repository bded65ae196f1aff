#include "tessor2/downloader/TsdOrderedDiskIo.h"

#include "tessor2/downloader/TsdDiskIoLayer.h"

#include <libtorrent/peer_request.hpp>
#include <libtorrent/session.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace
{
std::mutex gUnderMutex;
lt::disk_io_constructor_type gUnder; // empty: libtorrent's default

// The writes of each piece not reported yet, and the clears waiting for them. The disk back-end
// reports on the session's network thread, where the session also issues its jobs; the lock keeps the
// bookkeeping sound wherever a report comes from. No report is made under it.
class PieceOrder
{
public:
  using Key = std::pair<lt::storage_index_t, lt::piece_index_t>;

  // A write of the piece is issued; its number, for writeReported.
  uint64_t writeIssued(const Key &key)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = next_++;
    pieces_[key].writing.insert(id);
    return id;
  }

  // The write was reported: the clears that waited only for it (and earlier writes) are reported
  // now, in the order they were done.
  void writeReported(const Key &key, uint64_t id)
  {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pieces_.find(key);
      if (it == pieces_.end()) return;
      Piece &piece = it->second;
      piece.writing.erase(id);
      while (!piece.clears.empty() && !waits(piece, piece.clears.front().first))
      {
        due.push_back(std::move(piece.clears.front().second));
        piece.clears.erase(piece.clears.begin());
      }
      if (piece.writing.empty() && piece.clears.empty()) pieces_.erase(it);
    }
    for (std::function<void()> &report : due) report();
  }

  // A clear of the piece is asked for: the writes issued so far must be reported before it.
  uint64_t clearIssued()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_++;
  }

  // The clear asked for at `mark` is done: reported now, or once the writes before it are.
  void clearDone(const Key &key, uint64_t mark, std::function<void()> report)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pieces_.find(key);
      if (it != pieces_.end() && (waits(it->second, mark) || !it->second.clears.empty()))
      {
        it->second.clears.emplace_back(mark, std::move(report));
        return;
      }
    }
    report();
  }

private:
  struct Piece
  {
    std::set<uint64_t> writing;                                     // writes not reported yet
    std::vector<std::pair<uint64_t, std::function<void()>>> clears; // done, waiting for writes
  };

  // Whether a write issued before mark is still unreported.
  static bool waits(const Piece &piece, uint64_t mark)
  {
    return !piece.writing.empty() && *piece.writing.begin() < mark;
  }

  std::mutex mutex_;
  uint64_t next_ = 0;
  std::map<Key, Piece> pieces_;
};

// The layer: every write of a piece counted until reported, every clear of a piece reported after
// the piece's earlier writes.
class OrderedDiskIo final : public TsdDiskIoLayer
{
public:
  using TsdDiskIoLayer::TsdDiskIoLayer;

  bool async_write(lt::storage_index_t storage, const lt::peer_request &r, const char *buf,
                   std::shared_ptr<lt::disk_observer> o,
                   std::function<void(const lt::storage_error &)> handler,
                   lt::disk_job_flags_t flags) override
  {
    const PieceOrder::Key key(storage, r.piece);
    const uint64_t id = order_->writeIssued(key);
    return below().async_write(
        storage, r, buf, std::move(o),
        [order = order_, key, id, handler = std::move(handler)](const lt::storage_error &error)
        {
          handler(error);
          order->writeReported(key, id);
        },
        flags);
  }

  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                         std::function<void(lt::piece_index_t)> handler) override
  {
    const PieceOrder::Key key(storage, index);
    const uint64_t mark = order_->clearIssued();
    below().async_clear_piece(
        storage, index,
        [order = order_, key, mark, handler = std::move(handler)](lt::piece_index_t piece)
        { order->clearDone(key, mark, [handler, piece] { handler(piece); }); });
  }

private:
  // Shared with the reports in flight, which may outlive a call.
  std::shared_ptr<PieceOrder> order_ = std::make_shared<PieceOrder>();
};
} // namespace

lt::disk_io_constructor_type tsdOrderedDiskIo(lt::disk_io_constructor_type inner)
{
  if (!inner) inner = lt::default_disk_io_constructor;
  return [inner = std::move(inner)](lt::io_context &ios, const lt::settings_interface &settings,
                                    lt::counters &counters) -> std::unique_ptr<lt::disk_interface>
  { return std::make_unique<OrderedDiskIo>(inner(ios, settings, counters)); };
}

lt::disk_io_constructor_type tsdSessionDiskIo()
{
  std::lock_guard<std::mutex> lock(gUnderMutex);
  return tsdOrderedDiskIo(gUnder);
}

void tsdSetDiskIoUnderOrdering(lt::disk_io_constructor_type inner)
{
  std::lock_guard<std::mutex> lock(gUnderMutex);
  gUnder = std::move(inner);
}
