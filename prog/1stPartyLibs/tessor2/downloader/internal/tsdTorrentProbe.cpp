// The torrent probe of a session's torrent: the torrent's state and web seeds through its handle, the
// connection rates through the connections the plug-in was told about.
#include "tessor2/downloader/TsdTorrentProbe.h"

#include "tessor2/base/tsLog.h"

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/web_connection_base.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace
{
std::atomic<int> gSecondsPerTick{1};

std::string withSlash(const std::string &url)
{
  return !url.empty() && url.back() == '/' ? url : url + "/";
}

// The web seed a connection serves: the one whose URL its own URL is, or lies below (the connection of
// a single-file torrent appends the file's name); empty when none.
const std::string *seedOf(const std::string &connectionUrl, const std::vector<std::string> &seeds)
{
  for (const std::string &seed : seeds)
    if (connectionUrl == seed || (!seed.empty() && seed.back() == '/' && connectionUrl.starts_with(seed)))
      return &seed;
  return nullptr;
}

// The URL a web seed connection fetches from. Debian's shared library exports no type information for
// its connection classes, so the sanitizer's dynamic type check of this cast could not link; the
// caller has checked the connection's type.
__attribute__((no_sanitize("vptr"))) const std::string &webSeedUrl(const lt::peer_connection &connection)
{
  return static_cast<const lt::web_connection_base &>(connection).url();
}

// The failed connections to web seeds, shared by the probe and the watches of the connections (a
// connection may outlive the probe).
struct SeedConnectFailures
{
  std::mutex mutex;
  std::vector<TsdSeedConnectFailure> list;
};

// Whether a connection that ended before it was made ended for a reason of the network or the
// server (refused, unreachable, reset, timed out), not because the session closed it (the torrent
// paused or stopped).
bool isConnectFailure(const lt::error_code &ec)
{
  if (!ec || ec == boost::asio::error::operation_aborted) return false;
  if (ec.category() == lt::libtorrent_category()) return ec == lt::errors::timed_out;
  return ec.category() == boost::system::system_category() ||
         ec.category() == boost::system::generic_category();
}

// An error status a web seed answered with: the session ends the connection with it.
bool isErrorAnswer(const lt::error_code &ec)
{
  return ec.category() == lt::http_category() && ec.value() >= 400 && ec.value() < 600;
}

// Watches one connection to a web seed: when it ends before it was made, or on an error status of the
// server, the failure is kept.
class WebSeedConnectWatch final : public lt::peer_plugin
{
public:
  WebSeedConnectWatch(std::shared_ptr<SeedConnectFailures> failures, std::string url)
      : failures_(std::move(failures)), url_(std::move(url))
  {
  }

  void on_connected() override { connected_ = true; }

  void on_disconnect(const lt::error_code &ec) override
  {
    TsdSeedConnectFailure failure{url_, {}, false};
    if (isErrorAnswer(ec))
      failure = {url_, ec.message(), true};
    else if (!connected_ && isConnectFailure(ec))
      failure.reason = "couldn't connect (" + ec.message() + ")";
    else
      return;
    std::lock_guard<std::mutex> lock(failures_->mutex);
    failures_->list.push_back(std::move(failure));
  }

private:
  std::shared_ptr<SeedConnectFailures> failures_;
  std::string url_;
  bool connected_ = false; // both calls come on the session's thread
};

class SessionTorrentProbe final : public TsdTorrentProbe
{
public:
  explicit SessionTorrentProbe(const lt::torrent_handle &torrent) : torrent_(torrent) {}

  // The handle's queries run on the caller's thread when that is the session's own (a plug-in's tick),
  // so they are safe here. They throw once the torrent is removed.
  int state() override
  {
    try
    {
      return int(torrent_.status({}).state);
    }
    catch (const std::exception &)
    {
      return -1;
    }
  }

  std::vector<std::string> webSeeds() override
  {
    try
    {
      const std::set<std::string> seeds = torrent_.url_seeds();
      return {seeds.begin(), seeds.end()};
    }
    catch (const std::exception &)
    {
      return {};
    }
  }

  TsdTorrentRates rates() override
  {
    TsdTorrentRates out;
    const std::vector<std::string> seeds = webSeeds();
    // Closed connections are forgotten; the others give their rate.
    std::erase_if(connections_, [](const lt::peer_connection_handle &c)
                  { return !c.native_handle() || c.is_disconnecting(); });
    for (const lt::peer_connection_handle &c : connections_)
    {
      const std::shared_ptr<lt::peer_connection> native = c.native_handle();
      lt::peer_info info;
      c.get_peer_info(info);
      const uint64_t rate = uint64_t(std::max(0, info.payload_down_speed));
      const lt::connection_type type = c.type();
      if (type == lt::connection_type::bittorrent)
      {
        out.p2p += rate;
        continue;
      }
      out.http += rate;
      if (type != lt::connection_type::url_seed) continue;
      if (const std::string *seed = seedOf(webSeedUrl(*native), seeds)) out.webSeeds[*seed] += rate;
    }
    return out;
  }

  void addWebSeed(const std::string &url) override
  {
    try
    {
      torrent_.add_url_seed(withSlash(url));
    }
    catch (const std::exception &e)
    {
      tsLog("LT error: %s", e.what());
    }
  }

  void removeWebSeed(const std::string &url) override
  {
    try
    {
      torrent_.remove_url_seed(withSlash(url));
    }
    catch (const std::exception &e)
    {
      tsLog("LT error: %s", e.what());
    }
  }

  void addTracker(const std::string &url) override
  {
    try
    {
      torrent_.add_tracker(lt::announce_entry(url));
    }
    catch (const std::exception &e)
    {
      tsLog("LT error: %s", e.what());
    }
  }

  void onConnection(const lt::peer_connection_handle &connection) override
  {
    connections_.push_back(connection);
    const std::shared_ptr<lt::peer_connection> native = connection.native_handle();
    if (!native || connection.type() != lt::connection_type::url_seed) return;
    const std::string &url = webSeedUrl(*native);
    // The session tells the plug-ins of a web seed connection before it starts to connect.
    lt::peer_connection_handle watched = connection;
    watched.add_extension(std::make_shared<WebSeedConnectWatch>(failures_, url));
    std::lock_guard<std::mutex> lock(seenMutex_);
    seenSeeds_.insert(url);
  }

  std::vector<TsdSeedConnectFailure> takeSeedConnectFailures() override
  {
    std::lock_guard<std::mutex> lock(failures_->mutex);
    return std::exchange(failures_->list, {});
  }

  bool webSeedConnected(const std::string &url) override
  {
    // The session's connection to a redirect target names the target with a trailing '/'.
    std::lock_guard<std::mutex> lock(seenMutex_);
    return seenSeeds_.count(url) != 0 || seenSeeds_.count(withSlash(url)) != 0;
  }

private:
  lt::torrent_handle torrent_;
  std::vector<lt::peer_connection_handle> connections_;
  // URLs of the web seeds a connection was made to; read by the download's own thread.
  std::mutex seenMutex_;
  std::set<std::string> seenSeeds_;
  std::shared_ptr<SeedConnectFailures> failures_ = std::make_shared<SeedConnectFailures>();
};
} // namespace

std::unique_ptr<TsdTorrentProbe> tsdMakeTorrentProbe(const lt::torrent_handle &torrent)
{
  return std::make_unique<SessionTorrentProbe>(torrent);
}

int tsdPluginSecondsPerTick()
{
  return gSecondsPerTick.load();
}

void tsdSetPluginSecondsPerTick(int seconds)
{
  gSecondsPerTick = std::max(1, seconds);
}
