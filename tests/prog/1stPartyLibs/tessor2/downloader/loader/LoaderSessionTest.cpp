// The session as the downloader creates and changes it, read back from the running session.
#include "support/downloader/TestLoaderScope.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdLoader.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <libtorrent/alert.hpp>
#include <libtorrent/session.hpp>

#include <thread>
#include <vector>

namespace
{
using sp = lt::settings_pack;

// The cores this process may run on (a CI runner may pin it to fewer than the machine has).
int allowed_cores()
{
  // Pid 0 asks about the calling thread. If the call fails, the machine's core count stands in,
  // and since hardware_concurrency() may return 0 when it doesn't know, the result is raised to at
  // least 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return int(std::max(1u, std::thread::hardware_concurrency()));
  return CPU_COUNT(&set);
}

// Each test gets a fresh fixture and so its own loader, which has no session until the first
// getSession(). What a test sets before that call is checked as a creation-time value; what it
// sets afterwards is checked as a change to the running session.
class LoaderSessionTest : public ::testing::Test
{
protected:
  // Creates the session if none runs yet, so the place of the first call in a test decides which
  // setters count as creation-time. The pack is a copy: call again after a change to see it.
  lt::settings_pack settings() { return loader->getSession()->get_settings(); }

  // Must stay above the loader: members are initialised in order and destroyed in reverse, so the
  // scope exists before makeLoader() runs and outlives the loader.
  TestLoaderScope scope;
  std::unique_ptr<TsdLoader> loader = scope.makeLoader();
};

// One expected integer setting; the name is libtorrent's settings_pack index, which
// name_for_setting() turns into text for a failure message.
struct IntRow
{
  int name;
  int value;
};
struct BoolRow
{
  int name;
  bool value;
};

TEST_F(LoaderSessionTest, startsWithEveryTableSettingTheSwitchesAndTheIdentity)
{
  // Both limits are set before the session exists and reappear in the table below as
  // upload_rate_limit and download_rate_limit. The two numbers differ, so a mix-up of the
  // directions would show.
  loader->setUploadLimit(12345);
  loader->setDownloadLimit(54321);
  std::string error;
  lt::session *session = loader->getSession(&error);
  ASSERT_NE(session, nullptr) << error;
  const lt::settings_pack s = session->get_settings();

  // Expected values are written out as numbers, so a changed default in the loader fails here and
  // has to be changed on purpose. The last row depends on the machine: one hashing thread for each
  // core the process may use.
  const IntRow ints[] = {
    {sp::peer_timeout, 90},
    {sp::urlseed_wait_retry, 30},
    {sp::peer_connect_timeout, 10},
    {sp::connection_speed, 10},
    {sp::inactivity_timeout, 60},
    {sp::suggest_mode, 1},
    {sp::handshake_timeout, 7},
    {sp::send_buffer_low_watermark, 2097152},
    {sp::send_buffer_watermark, 8388608},
    {sp::send_buffer_watermark_factor, 100},
    {sp::seed_choking_algorithm, 1},
    {sp::max_suggest_pieces, 15},
    {sp::dht_announce_interval, 600},
    {sp::unchoke_slots_limit, 16},
    {sp::connections_slack, 15},
    {sp::mixed_mode_algorithm, 0},
    {sp::torrent_connect_boost, 16},
    {sp::alert_queue_size, 10000},
    {sp::max_http_recv_buffer_size, 8388608},
    {sp::upload_rate_limit, 12345},
    {sp::download_rate_limit, 54321},
    {sp::connections_limit, 50},
    {sp::out_enc_policy, sp::pe_enabled},
    {sp::in_enc_policy, sp::pe_enabled},
    {sp::allowed_enc_level, sp::pe_both},
    {sp::max_retry_port_bind, 0},
    {sp::hashing_threads, allowed_cores()},
  };
  // EXPECT rather than ASSERT, so one run lists every setting that differs, by name.
  for (const IntRow &row : ints)
    EXPECT_EQ(s.get_int(row.name), row.value) << lt::name_for_setting(row.name);

  const BoolRow bools[] = {
    {sp::announce_to_all_trackers, true},
    {sp::announce_to_all_tiers, true},
    {sp::strict_end_game_mode, false},
    {sp::anonymous_mode, false},
    {sp::prefer_rc4, false},
    // The test downloader turns these off through its switches, port mapping through the deployment.
    {sp::enable_dht, false},
    {sp::enable_lsd, false},
    {sp::enable_upnp, false},
    {sp::enable_natpmp, false},
    {sp::enable_incoming_utp, false},
    {sp::enable_outgoing_utp, false},
  };
  for (const BoolRow &row : bools)
    EXPECT_EQ(s.get_bool(row.name), row.value) << lt::name_for_setting(row.name);

  EXPECT_EQ(s.get_str(sp::dht_bootstrap_nodes), ""); // no router while DHT is off
  EXPECT_EQ(s.get_str(sp::user_agent), "tsload/3.3.1");
  EXPECT_EQ(s.get_str(sp::peer_fingerprint), "-ts3310-");
  EXPECT_EQ(s.get_str(sp::listen_interfaces), "0.0.0.0:0");
  const lt::alert_category_t mask = lt::alert_category::error | lt::alert_category::peer |
                                    lt::alert_category::storage | lt::alert_category::tracker |
                                    lt::alert_category::status | lt::alert_category::performance_warning |
                                    lt::alert_category::file_progress;
  // The pack stores the mask as an int while the categories are unsigned 32-bit flags, so the
  // expected value takes the same conversion before the comparison.
  EXPECT_EQ(s.get_int(sp::alert_mask), int(static_cast<uint32_t>(mask)));
  EXPECT_EQ(session->get_settings().get_str(sp::peer_fingerprint), "-ts3310-");
}

TEST_F(LoaderSessionTest, listenRangeAndExtensionSwitchesApplyAtCreation)
{
  // Set before the session exists: with a first argument of 0, the 5 arrives as
  // max_retry_port_bind, which is 0 when no ports are set.
  loader->setListenPorts(0, 5);
  TsLogCapture log;
  loader->enableTrackerExchange(true);
  // The session is created here, after both switches and with the log capture already in place.
  // The refused tracker exchange must leave exactly one line, whether it is logged by the switch
  // or by the creation.
  const lt::settings_pack s = settings();
  EXPECT_EQ(s.get_int(sp::max_retry_port_bind), 5);
  EXPECT_EQ(log.count("Tracker exchange isn't available, not enabled"), 1u);
  // Later changes of creation-time settings leave the running session alone.
  loader->setListenPorts(0, 9);
  EXPECT_EQ(settings().get_int(sp::max_retry_port_bind), 5);
}

TEST_F(LoaderSessionTest, silentModeSwitchesLimitsAndUtpOfTheRunningSession)
{
  loader->enableUtp(true);
  loader->setDownloadLimit(1000);
  loader->setSilentModeLimits(0, 7);
  // Creates the session with silent mode still off, so the user's 1000 applies and the silent pair
  // (0, 7) is only stored. Every step below then acts on a running session.
  ASSERT_EQ(settings().get_int(sp::download_rate_limit), 1000);

  // One action and the settings expected right after it. The steps share one loader and build on
  // each other, so moving or removing a row changes what the later rows must expect.
  struct Step
  {
    const char *what;
    std::function<void()> act;
    int download, connections;
    bool utp;
  };
  // Silent values are applied when silent mode is switched on, not when they are stored: 500 and 9
  // first show in the third row. A user setter applies at once even in silent mode, giving 2000,
  // until the next switch-on brings back 500. The final 50 is the ordinary connection limit of the
  // startup table.
  const Step steps[] = {
    // A silent limit of 0 keeps the user's limit instead of removing every limit.
    {"silent on without a silent limit", [&] { loader->setSilentMode(true); }, 1000, 7, false},
    {"silent limits changed (stored only)", [&] { loader->setSilentModeLimits(500, 9); }, 1000, 7, false},
    {"silent on again", [&] { loader->setSilentMode(true); }, 500, 9, false},
    {"user limit while silent holds at once", [&] { loader->setDownloadLimit(2000); }, 2000, 9, false},
    {"uTP switch while silent holds at once", [&] { loader->enableUtp(true); }, 2000, 9, true},
    {"silent on once more", [&] { loader->setSilentMode(true); }, 500, 9, false},
    {"silent off restores the user's limit", [&] { loader->setSilentMode(false); }, 2000, 50, true},
  };
  for (const Step &step : steps)
  {
    // Settings are read again after every action, because an earlier pack would not show the
    // change.
    step.act();
    const lt::settings_pack s = settings();
    EXPECT_EQ(s.get_int(sp::download_rate_limit), step.download) << step.what;
    EXPECT_EQ(s.get_int(sp::connections_limit), step.connections) << step.what;
    EXPECT_EQ(s.get_bool(sp::enable_incoming_utp), step.utp) << step.what;
    EXPECT_EQ(s.get_bool(sp::enable_outgoing_utp), step.utp) << step.what;
  }
}

TEST_F(LoaderSessionTest, sessionCreatedInSilentModeUsesTheSilentValues)
{
  TsLogCapture log;
  // 700 bytes are far below a hundredth of a megabyte, hence the 0.00 in the log line expected
  // below.
  loader->setDownloadLimit(700);
  loader->setSilentModeLimits(0, 12);
  loader->setSilentMode(true);
  // Checked before settings() creates the session, so these lines come from the setters
  // themselves.
  EXPECT_TRUE(log.contains("Silent mode on"));
  EXPECT_TRUE(log.contains("Set download limit to 700 (0.00 MB/sec)"));
  const lt::settings_pack s = settings();
  // The silent download limit is 0, so the user's 700 stays in force, while the silent connection
  // limit of 12 replaces the ordinary one.
  EXPECT_EQ(s.get_int(sp::download_rate_limit), 700);
  EXPECT_EQ(s.get_int(sp::connections_limit), 12);
  EXPECT_FALSE(s.get_bool(sp::enable_outgoing_utp));
}

TEST_F(LoaderSessionTest, runningSessionTakesEncryptionRatesAndDhtAtOnce)
{
  // The variable has to be set before the reload, which makes the deployment pick it up, and both
  // come before DHT is switched on.
  setenv("VORNAK_DHT_ROUTER", "127.0.0.1", 1); // loopback: nothing leaves the machine
  tsDeploymentReload();
  // Creates the session first, so that each setter below has to reach a running one.
  ASSERT_NE(loader->getSession(), nullptr);
  loader->setForceIncomingEncryption(true);
  loader->setEncryptionLevel(2);
  loader->setPreferRc4(true);
  loader->setUploadLimit(3u * 1048576);
  loader->enableDht(true);
  lt::settings_pack s = settings();
  // Forcing incoming encryption must leave the outgoing policy at pe_enabled; the outgoing side is
  // forced separately further down.
  EXPECT_EQ(s.get_int(sp::in_enc_policy), sp::pe_forced);
  EXPECT_EQ(s.get_int(sp::out_enc_policy), sp::pe_enabled);
  EXPECT_EQ(s.get_int(sp::allowed_enc_level), sp::pe_rc4);
  EXPECT_TRUE(s.get_bool(sp::prefer_rc4));
  EXPECT_EQ(s.get_int(sp::upload_rate_limit), 3 * 1048576);
  EXPECT_TRUE(s.get_bool(sp::enable_dht));
  // The router was given without a port, and 6881 is added to it.
  EXPECT_EQ(s.get_str(sp::dht_bootstrap_nodes), "127.0.0.1:6881");

  loader->enableDht(false);
  loader->setForceOutgoingEncryption(true);
  s = settings();
  EXPECT_FALSE(s.get_bool(sp::enable_dht));
  // Switching DHT off also empties the router list, the same state as in a session created without
  // DHT.
  EXPECT_EQ(s.get_str(sp::dht_bootstrap_nodes), "");
  EXPECT_EQ(s.get_int(sp::out_enc_policy), sp::pe_forced);
  unsetenv("VORNAK_DHT_ROUTER");
}

// A deployment that turns local service discovery off (the test scope's does) keeps it off when
// the driver's switch asks for it, at creation and on the running session.
TEST_F(LoaderSessionTest, deploymentWithoutLocalDiscoveryOverridesTheSwitch)
{
  loader->enableLsd(true);
  EXPECT_FALSE(settings().get_bool(sp::enable_lsd)) << "at creation";
  // Switched off first so that the following call really changes the switch instead of repeating
  // the value it already had.
  loader->enableLsd(false);
  loader->enableLsd(true);
  EXPECT_FALSE(settings().get_bool(sp::enable_lsd)) << "on the running session";
}

TEST_F(LoaderSessionTest, statsNeedASessionAndCountFromItsCreation)
{
  // The -1 values are markers: if the call without a session wrote to the struct, seconds would no
  // longer be -1.
  TsdSessionStats stats{-1, -1, -1};
  EXPECT_FALSE(loader->getStats(&stats));
  EXPECT_EQ(stats.seconds, -1);
  ASSERT_NE(loader->getSession(), nullptr);
  // A null target is refused even though a session now runs, so this failure has a different cause
  // from the first one.
  EXPECT_FALSE(loader->getStats(nullptr));
  ASSERT_TRUE(loader->getStats(&stats));
  EXPECT_EQ(stats.payloadDownloaded, 0);
  EXPECT_EQ(stats.payloadUploaded, 0);
  // Time counts from the session's creation just above, not from the loader's, so it still reads
  // 0.
  EXPECT_EQ(stats.seconds, 0);
}

TEST_F(LoaderSessionTest, concurrentFirstUseCreatesOneSession)
{
  // Sized before the threads start, so each thread writes only its own element and nothing
  // reallocates; no lock is needed. The lambda takes i by value because the loop goes on changing
  // it.
  std::vector<lt::session *> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = loader->getSession(); });
  // All threads must have ended before the results are read.
  for (std::thread &t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (lt::session *s : seen) EXPECT_EQ(s, seen[0]);
}

TEST_F(LoaderSessionTest, releaseShutsTheSessionDownWithItsLogLines)
{
  ASSERT_NE(loader->getSession(), nullptr);
  // Capture starts after the session was created, so the list holds only what the release logs.
  TsLogCapture log;
  // Destroying the loader is what shuts the session down; the log is complete once reset()
  // returns.
  loader.reset();
  const std::vector<std::string> lines = log.calls();
  // Gives the index of an exact line, or lines.size() if it is absent. The two ASSERTs therefore
  // check presence, and must pass before the order of the indexes means anything.
  auto at = [&](const std::string &text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
  ASSERT_LT(at("Releasing LT session..."), lines.size());
  ASSERT_LT(at("LT session deleted"), lines.size());
  EXPECT_LT(at("Releasing LT session..."), at("LT session deleted"));
}
} // namespace
