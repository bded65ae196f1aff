// TestLoaderScope: a downloader for tests that never leaves the machine.
//
// While the scope lives, the shared-projects registry lies in its own temporary folder
// ($XDG_DATA_HOME), port mapping (UPnP, NAT-PMP) and local service discovery are off through the
// deployment switches, and the downloader it makes has DHT, local service discovery and uTP off and
// listens on a port the system picks. Create it before any thread of the test runs (it changes the
// environment).
//
//   TestLoaderScope scope;
//   std::unique_ptr<TsdLoader> loader = scope.makeLoader();
//   lt::session *session = loader->getSession();
//   std::unique_ptr<TsdLoader> peerLoader = scope.makeTransferLoader(); // retries dropped peers soon
#pragma once

#include "support/net/TestTempDir.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/downloader/TsdLoader.h"

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <cstdlib>
#include <memory>
#include <string>

// How long a test waits for a transfer between loopback peers to finish, on a loaded machine too.
inline constexpr int kTransferMs = 40000;

// Seconds before a test session tries a failed or dropped peer again (libtorrent waits 60).
inline constexpr int kTestReconnectSeconds = 2;

class TestLoaderScope
{
public:
  TestLoaderScope()
  {
    remember("XDG_DATA_HOME", oldDataHome_, hadDataHome_);
    remember("VORNAK_PORT_MAPPING", oldPortMapping_, hadPortMapping_);
    remember("VORNAK_LOCAL_DISCOVERY", oldLocalDiscovery_, hadLocalDiscovery_);
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    setenv("VORNAK_PORT_MAPPING", "off", 1);
    setenv("VORNAK_LOCAL_DISCOVERY", "off", 1);
    tsDeploymentReload();
  }
  ~TestLoaderScope()
  {
    restore("XDG_DATA_HOME", oldDataHome_, hadDataHome_);
    restore("VORNAK_PORT_MAPPING", oldPortMapping_, hadPortMapping_);
    restore("VORNAK_LOCAL_DISCOVERY", oldLocalDiscovery_, hadLocalDiscovery_);
    tsDeploymentReload();
  }
  TestLoaderScope(const TestLoaderScope &) = delete;
  TestLoaderScope &operator=(const TestLoaderScope &) = delete;

  // The registry's folder.
  std::string registryRoot() const { return dir_.path() + "/Vornak/downloads"; }
  const TestTempDir &dir() const { return dir_; }

  std::unique_ptr<TsdLoader> makeLoader() const
  {
    auto loader = std::make_unique<TsdLoader>();
    loader->enableDht(false);
    loader->enableLsd(false);
    loader->enableUtp(false); // slow on loopback
    loader->setListenPorts(0, 0);
    return loader;
  }

  // A downloader for transfers with loopback peers: as makeLoader, with its session made at once, and
  // a peer whose connection failed or was dropped tried again after two seconds instead of
  // libtorrent's minute. A test's only peer is often met once; on a loaded machine a peer that stalls
  // past the handshake time-out would otherwise leave the transfer idle beyond kTransferMs.
  std::unique_ptr<TsdLoader> makeTransferLoader() const
  {
    std::unique_ptr<TsdLoader> loader = makeLoader();
    lt::session *session = loader->getSession();
    if (session)
    {
      lt::settings_pack pack;
      pack.set_int(lt::settings_pack::min_reconnect_time, kTestReconnectSeconds);
      session->apply_settings(pack);
    }
    return loader;
  }

private:
  static void remember(const char *name, std::string &value, bool &had)
  {
    const char *v = getenv(name);
    had = v != nullptr;
    if (v) value = v;
  }
  static void restore(const char *name, const std::string &value, bool had)
  {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }

  TestTempDir dir_;
  std::string oldDataHome_, oldPortMapping_, oldLocalDiscovery_;
  bool hadDataHome_ = false, hadPortMapping_ = false, hadLocalDiscovery_ = false;
};
