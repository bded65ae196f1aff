// TsdDiskIoLayer: a BitTorrent session's disk I/O that passes every call to the disk I/O below it.
//
// A layer derives from it and overrides the calls it changes (TsdOrderedDiskIo orders reports; tests
// put layers that delay reports under it). Storages are made and removed below: the session removes a
// storage through the holder it got from new_torrent, which names this layer, and the layer then
// removes it below.
//
//   class Layer final : public TsdDiskIoLayer
//   {
//   public:
//     using TsdDiskIoLayer::TsdDiskIoLayer;
//     bool async_write(...) override { ...; return below().async_write(...); }
//   };
//   params.disk_io_constructor = [](lt::io_context &ios, const lt::settings_interface &s, lt::counters &c)
//   { return std::make_unique<Layer>(lt::default_disk_io_constructor(ios, s, c)); };
#pragma once

#include <libtorrent/disk_interface.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TsdDiskIoLayer : public lt::disk_interface
{
public:
  explicit TsdDiskIoLayer(std::unique_ptr<lt::disk_interface> below);
  ~TsdDiskIoLayer() override;

  lt::storage_holder new_torrent(const lt::storage_params &p, const std::shared_ptr<void> &torrent) override;
  void remove_torrent(lt::storage_index_t index) override;

  void async_read(lt::storage_index_t storage, const lt::peer_request &r,
                  std::function<void(lt::disk_buffer_holder, const lt::storage_error &)> handler,
                  lt::disk_job_flags_t flags) override;
  bool async_write(lt::storage_index_t storage, const lt::peer_request &r, const char *buf,
                   std::shared_ptr<lt::disk_observer> o,
                   std::function<void(const lt::storage_error &)> handler,
                   lt::disk_job_flags_t flags) override;
  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)>
                      handler) override;
  void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset,
                   lt::disk_job_flags_t flags,
                   std::function<void(lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)>
                       handler) override;
  void async_move_storage(
      lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
      std::function<void(lt::status_t, const std::string &, const lt::storage_error &)> handler) override;
  void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override;
  void async_check_files(lt::storage_index_t storage, const lt::add_torrent_params *resume_data,
                         lt::aux::vector<std::string, lt::file_index_t> links,
                         std::function<void(lt::status_t, const lt::storage_error &)> handler) override;
  void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override;
  void async_rename_file(
      lt::storage_index_t storage, lt::file_index_t index, std::string name,
      std::function<void(const std::string &, lt::file_index_t, const lt::storage_error &)> handler) override;
  void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                          std::function<void(const lt::storage_error &)> handler) override;
  void async_set_file_priority(lt::storage_index_t storage,
                               lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
                               std::function<void(const lt::storage_error &,
                                                  lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
                                   handler) override;
  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                         std::function<void(lt::piece_index_t)> handler) override;
  void update_stats_counters(lt::counters &c) const override;
  std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override;
  void abort(bool wait) override;
  void submit_jobs() override;
  void settings_updated() override;

protected:
  lt::disk_interface &below() { return *below_; }

private:
  // Declared first, destroyed last: the kept holders remove their storages from it.
  std::unique_ptr<lt::disk_interface> below_;
  std::mutex storagesMutex_;
  std::map<lt::storage_index_t, lt::storage_holder> storages_; // the holders new_torrent got from below
};
