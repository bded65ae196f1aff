/*
 * Forwards each disk call, with its handler, straight to the disk interface below, so completions
 * reach the session without passing through this layer. Only storage ownership is handled here:
 * the holder from below stays in storages_ under its index, and the session gets a second holder
 * with the same index that names this layer. Since both sides share the index, the other calls
 * pass it on untranslated. The mutex guards that map alone and is not taken by the forwarding
 * calls.
 */
#include "tessor2/downloader/TsdDiskIoLayer.h"

#include <libtorrent/peer_request.hpp>
#include <libtorrent/storage_defs.hpp>

#include <utility>

TsdDiskIoLayer::TsdDiskIoLayer(std::unique_ptr<lt::disk_interface> below) : below_(std::move(below)) {}

// Holders given out by new_torrent refer to this object, so they must be gone before it is
// destroyed.
TsdDiskIoLayer::~TsdDiskIoLayer() = default;

lt::storage_holder TsdDiskIoLayer::new_torrent(const lt::storage_params &p,
                                               const std::shared_ptr<void> &torrent)
{
  lt::storage_holder held = below_->new_torrent(p, torrent);
  // Nothing is recorded for an empty holder, and the empty one returned calls no remove_torrent
  // when it is dropped.
  if (!held) return {};
  // Read before the move below, which leaves held empty.
  const lt::storage_index_t index = held;
  std::lock_guard<std::mutex> lock(storagesMutex_);
  storages_[index] = std::move(held);
  // If below gave index 3, storages_[3] keeps that holder and the session gets 3 bound to this
  // layer; dropping it calls remove_torrent(3) here, which then removes 3 below.
  return lt::storage_holder(index, *this);
}

void TsdDiskIoLayer::remove_torrent(lt::storage_index_t index)
{
  lt::storage_holder held; // removes the storage below as it leaves scope, after the lock
  std::lock_guard<std::mutex> lock(storagesMutex_);
  auto it = storages_.find(index);
  // An unknown index leaves held empty, so nothing is called below.
  if (it == storages_.end()) return;
  // Moving the holder out first means erase destroys an empty one and does not call below under
  // the mutex. The entry is also gone before below frees the index, so a new torrent that reuses
  // it cannot meet the old entry.
  held = std::move(it->second);
  storages_.erase(it);
}

void TsdDiskIoLayer::async_read(
    lt::storage_index_t storage, const lt::peer_request &r,
    std::function<void(lt::disk_buffer_holder, const lt::storage_error &)> handler,
    lt::disk_job_flags_t flags)
{
  below_->async_read(storage, r, std::move(handler), flags);
}

bool TsdDiskIoLayer::async_write(lt::storage_index_t storage, const lt::peer_request &r, const char *buf,
                                 std::shared_ptr<lt::disk_observer> o,
                                 std::function<void(const lt::storage_error &)> handler,
                                 lt::disk_job_flags_t flags)
{
  // The result must reach the session: true asks it to hold back further writes until o is
  // notified. buf is neither copied nor kept here.
  return below_->async_write(storage, r, buf, std::move(o), std::move(handler), flags);
}

void TsdDiskIoLayer::async_hash(
    lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
    lt::disk_job_flags_t flags,
    std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler)
{
  // v2 is a view of the caller's memory, so that memory must last until the handler runs.
  below_->async_hash(storage, piece, v2, flags, std::move(handler));
}

void TsdDiskIoLayer::async_hash2(
    lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
    std::function<void(lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)> handler)
{
  below_->async_hash2(storage, piece, offset, flags, std::move(handler));
}

void TsdDiskIoLayer::async_move_storage(
    lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
    std::function<void(lt::status_t, const std::string &, const lt::storage_error &)> handler)
{
  below_->async_move_storage(storage, std::move(p), flags, std::move(handler));
}

void TsdDiskIoLayer::async_release_files(lt::storage_index_t storage, std::function<void()> handler)
{
  below_->async_release_files(storage, std::move(handler));
}

void TsdDiskIoLayer::async_check_files(lt::storage_index_t storage, const lt::add_torrent_params *resume_data,
                                       lt::aux::vector<std::string, lt::file_index_t> links,
                                       std::function<void(lt::status_t, const lt::storage_error &)> handler)
{
  // resume_data is passed on as a borrowed pointer; this layer takes no copy.
  below_->async_check_files(storage, resume_data, std::move(links), std::move(handler));
}

void TsdDiskIoLayer::async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler)
{
  // The entry in storages_ stays; only remove_torrent takes it out.
  below_->async_stop_torrent(storage, std::move(handler));
}

void TsdDiskIoLayer::async_rename_file(
    lt::storage_index_t storage, lt::file_index_t index, std::string name,
    std::function<void(const std::string &, lt::file_index_t, const lt::storage_error &)> handler)
{
  below_->async_rename_file(storage, index, std::move(name), std::move(handler));
}

void TsdDiskIoLayer::async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                                        std::function<void(const lt::storage_error &)> handler)
{
  below_->async_delete_files(storage, options, std::move(handler));
}

void TsdDiskIoLayer::async_set_file_priority(
    lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
    std::function<void(const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
        handler)
{
  below_->async_set_file_priority(storage, std::move(prio), std::move(handler));
}

void TsdDiskIoLayer::async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                                       std::function<void(lt::piece_index_t)> handler)
{
  below_->async_clear_piece(storage, index, std::move(handler));
}

void TsdDiskIoLayer::update_stats_counters(lt::counters &c) const
{
  // Uses below_ directly because below() is not const.
  below_->update_stats_counters(c);
}

std::vector<lt::open_file_state> TsdDiskIoLayer::get_status(lt::storage_index_t storage) const
{
  return below_->get_status(storage);
}

void TsdDiskIoLayer::abort(bool wait)
{
  // Kept holders are not released here; they go through remove_torrent or with the layer itself.
  below_->abort(wait);
}

void TsdDiskIoLayer::submit_jobs()
{
  // Jobs passed on earlier may wait in a queue below until this call, so it has to be forwarded
  // too.
  below_->submit_jobs();
}

void TsdDiskIoLayer::settings_updated()
{
  below_->settings_updated();
}
