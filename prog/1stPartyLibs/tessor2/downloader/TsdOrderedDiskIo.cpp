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

// The writes of each piece not reported yet, and the reports waiting for them (a clear, a hash). The
// disk back-end reports on the session's network thread, where the session also issues its jobs; the
// lock keeps the bookkeeping sound wherever a report comes from. No report is made under it.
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

  // The write was reported: the reports that waited only for it (and earlier writes) are made now, in
  // the order their jobs were done.
  void writeReported(const Key &key, uint64_t id)
  {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pieces_.find(key);
      if (it == pieces_.end()) return;
      Piece &piece = it->second;
      piece.writing.erase(id);
      while (!piece.waiting.empty() && !waits(piece, piece.waiting.front().first))
      {
        due.push_back(std::move(piece.waiting.front().second));
        piece.waiting.erase(piece.waiting.begin());
      }
      if (piece.writing.empty() && piece.waiting.empty()) pieces_.erase(it);
    }
    for (std::function<void()> &report : due) report();
  }

  // A job whose report must follow the piece's writes issued so far (a clear, a hash) is issued.
  uint64_t afterWritesIssued()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_++;
  }

  // That job, issued at `mark`, is done: reported now, or once the writes before it are.
  void afterWritesDone(const Key &key, uint64_t mark, std::function<void()> report)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pieces_.find(key);
      if (it != pieces_.end() && (waits(it->second, mark) || !it->second.waiting.empty()))
      {
        it->second.waiting.emplace_back(mark, std::move(report));
        return;
      }
    }
    report();
  }

private:
  struct Piece
  {
    std::set<uint64_t> writing;                                      // writes not reported yet
    std::vector<std::pair<uint64_t, std::function<void()>>> waiting; // done, waiting for writes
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

// The layer: every write of a piece counted until reported, every clear and hash of a piece reported
// after the piece's earlier writes.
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
    const uint64_t mark = order_->afterWritesIssued();
    below().async_clear_piece(
        storage, index,
        [order = order_, key, mark, handler = std::move(handler)](lt::piece_index_t piece)
        { order->afterWritesDone(key, mark, [handler, piece] { handler(piece); }); });
  }

  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)>
                      handler) override
  {
    const PieceOrder::Key key(storage, piece);
    const uint64_t mark = order_->afterWritesIssued();
    below().async_hash(
        storage, piece, v2, flags,
        [order = order_, key, mark, handler = std::move(handler)](
            lt::piece_index_t p, const lt::sha1_hash &hash, const lt::storage_error &error)
        { order->afterWritesDone(key, mark, [handler, p, hash, error] { handler(p, hash, error); }); });
  }

  void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset,
                   lt::disk_job_flags_t flags,
                   std::function<void(lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)>
                       handler) override
  {
    const PieceOrder::Key key(storage, piece);
    const uint64_t mark = order_->afterWritesIssued();
    below().async_hash2(
        storage, piece, offset, flags,
        [order = order_, key, mark, handler = std::move(handler)](
            lt::piece_index_t p, const lt::sha256_hash &hash, const lt::storage_error &error)
        { order->afterWritesDone(key, mark, [handler, p, hash, error] { handler(p, hash, error); }); });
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
