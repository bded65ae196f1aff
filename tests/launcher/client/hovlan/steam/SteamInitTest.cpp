// Start-up and shutdown of the Steam support against the stand-in libraries: where the library is
// found, every way of not running from Steam, and a full start with its log, calls and DLC list.
#include "steamFixture.h"

#include "support/TestTempDir.h"
#include "testPaths.h"

using Lines = std::vector<std::string>;

namespace
{
// "Not running from Steam", whatever led there: nothing loaded, no text-input handler, and the
// operations harmless without touching the library.
void expect_not_running(const FakeSteamLibrary &lib)
{
  // The copy is taken first so that the last comparison covers the calls made in between. Calls of
  // the failed start, such as "Init", are already in it and don't count against the launcher.
  const Lines before = lib.journal();
  EXPECT_EQ(steamapi::get_steam_id(), 0u);
  EXPECT_FALSE(steamapi::library_loaded());
  EXPECT_EQ(get_ime_request_handler(), nullptr);
  EXPECT_FALSE(steamapi::set_overlay_notification_position(1));
  steamapi::run_callbacks();
  // A start that failed on a missing interface has already journaled one "Shutdown"; a second one
  // here would break the comparison below.
  steamapi::shutdown();
  EXPECT_EQ(lib.journal(), before);
  // A failed start must leave no callback object registered, since a later delivery would
  // otherwise still reach it.
  EXPECT_EQ(lib.registered(), 0);
}

// The bare line, without a reason, belongs to SteamAPI_Init returning false. The other failures
// log their reason as well.
const Lines kNotRunning = {"Running NOT from steam"};
} // namespace

// Adds nothing to the fixture: unlike the sibling suites, these tests choose the library places
// and call init themselves.
class SteamInitTest : public SteamTest
{
};

// Table of failed starts. Each case fixes the exact log and the exact library calls, so it also
// shows how far the start got: no calls means it stopped before SteamAPI_Init, while "Init"
// followed by "Shutdown" means Steam ran and was closed again.
TEST_F(SteamInitTest, everyFailureLeavesTheLauncherNotRunningFromSteam)
{
  enum Library
  {
    BESIDE,
    NO_APPS,
    NONE,
  };
  struct Case
  {
    std::string name;
    Library library;
    FakeSteamConfig::Init init;
    std::string nullInterface;
    Lines log;
    Lines calls;
  };
  std::vector<Case> cases = {
      {"no library",
       NONE,
       FakeSteamConfig::INIT_TRUE,
       "",
       {"Running NOT from steam - couldn't load library libsteam_api.so"},
       {}},
      {"SteamAPI_Init false", BESIDE, FakeSteamConfig::INIT_FALSE, "", kNotRunning, {"Init"}},
      {"SteamAPI_Init throws",
       BESIDE,
       FakeSteamConfig::INIT_THROWS,
       "",
       {"exception std::runtime_error (steam client crashed) during steam init!", "Running NOT from steam"},
       {"Init"}},
      {"SteamAPI_Init throws something else",
       BESIDE,
       FakeSteamConfig::INIT_THROWS_OTHER,
       "",
       {"exception int during steam init!", "Running NOT from steam"},
       {"Init"}},
      // Every export is checked before Steam is started.
      {"an export missing",
       NO_APPS,
       FakeSteamConfig::INIT_TRUE,
       "",
       {"Steam library has no export SteamApps", "Running NOT from steam"},
       {}},
  };
  // Every interface is checked once Steam runs; Steam is shut down again.
  for (const char *accessor : {"SteamUser", "SteamFriends", "SteamUtils", "SteamUserStats", "SteamApps"})
    cases.push_back(
        {std::string("no ") + accessor,
         BESIDE,
         FakeSteamConfig::INIT_TRUE,
         accessor,
         {std::string("Steam library answers no interface for ") + accessor, "Running NOT from steam"},
         {"Init", "Shutdown"}});
  // A folder with no library in it, for the case where loading itself must fail.
  TestTempDir empty;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSteamConfig config;
    config.init = c.init;
    if (!c.nullInterface.empty()) config.nullInterfaces = {c.nullInterface};
    // With NONE there is no library to ask, so the journal of beside_ is read instead; it must
    // stay empty.
    const FakeSteamLibrary &lib = c.library == NO_APPS ? noApps_ : beside_;
    lib.configure(config);
    steamapi::LibraryPlaces places;
    places.folder = c.library == BESIDE    ? kFakeSteamBesideFolder
                    : c.library == NO_APPS ? kFakeSteamNoAppsFolder
                                           : empty.path() + "/";
    places.searchName = "libsteam_api_absent.so";
    steamapi::set_library_places(places);
    log_.clear();

    steamapi::init();

    EXPECT_EQ(logLines(), c.log);
    EXPECT_EQ(lib.journal(), c.calls);
    expect_not_running(lib);
  }
}

TEST_F(SteamInitTest, theLibraryBesideTheExecutableComesBeforeTheSearchPath)
{
  TestTempDir empty;
  const struct
  {
    const char *name;
    std::string folder;
    std::string searchName;
    const char *line;
  } cases[] = {
      {"both", kFakeSteamBesideFolder, "libsteam_api.so", "Running from steam - appId 7001"},
      {"search path only", empty.path() + "/", "libsteam_api.so", "Running from steam - appId 7002"},
      // The defaults: nothing beside the test program, the stand-in on its run path.
      {"defaults", "", "libsteam_api.so", "Running from steam - appId 7002"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    steamapi::LibraryPlaces places;
    places.folder = c.folder;
    places.searchName = c.searchName;
    // The places have to be set before init, which loads the library from them.
    steamapi::set_library_places(places);
    log_.clear();
    steamapi::init();
    EXPECT_NE(steamapi::get_steam_id(), 0u);
    // Stops the test here when nothing was logged, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().front(), c.line);
    // Needed between cases: init does nothing while a library is loaded, so the next case would
    // keep the previous one.
    steamapi::shutdown();
  }
}

TEST_F(SteamInitTest, runningFromSteamLogsIdentityAndDlcsAndShutsDownCleanly)
{
  // The fields are app id, found, available, installed and name. The entries differ so that each
  // flag shows separately: 103 is installed but not available, 104 available but not installed.
  FakeSteamConfig config;
  config.dlcs = {
      {101, true, true, true, "Soundtrack"},
      {102, false, true, true, "Unreadable"}, // the query fails: skipped
      {103, true, false, true, "Artbook"},
      {104, true, true, false, std::string(100, 'n')}, // a name longer than the buffer
  };
  // For these four entries GetDLCCount is expected six times: once for the logged count, then five
  // times as the loop's check, four that go on and one that ends it.
  startSteam(config);

  // The short id is the low 32 bits of the full one: 76561197960287930 - 76561197960265728 =
  // 22202.
  EXPECT_EQ(logLines(), (Lines{
                            "Running from steam - appId 7001",
                            "Unique Steam ID 22202 (76561197960287930), name Tester",
                            "SteamApps()->GetDLCCount() = 4",
                            "Steam DLC found: AppId 101",
                            "Steam DLC available: AppId 101",
                            "Steam DLC installed: AppId 101",
                            "Steam DLC found: AppId 103",
                            "Steam DLC installed: AppId 103",
                            "Steam DLC found: AppId 104",
                            "Steam DLC available: AppId 104",
                        }));
  // The stand-in checked each object's size and marked it registered at the Linux offsets; the count
  // is asked before every index.
  EXPECT_EQ(beside_.journal(), (Lines{
                                   "Init",
                                   "GetAppID",
                                   "GetSteamID",
                                   "GetPersonaName",
                                   "Register:163",
                                   "Register:304",
                                   "Register:331",
                                   "Register:714",
                                   "Register:1101",
                                   "Register:1102",
                                   "Register:1103",
                                   "GetDLCCount",
                                   "GetDLCCount",
                                   "BGetDLCDataByIndex:0/64",
                                   "BIsDlcInstalled:101",
                                   "GetDLCCount",
                                   "BGetDLCDataByIndex:1/64",
                                   "GetDLCCount",
                                   "BGetDLCDataByIndex:2/64",
                                   "BIsDlcInstalled:103",
                                   "GetDLCCount",
                                   "BGetDLCDataByIndex:3/64",
                                   "BIsDlcInstalled:104",
                                   "GetDLCCount",
                               }));
  EXPECT_EQ(steamapi::get_steam_id(), 76561197960287930ull);
  // Only the installed flag decides: 103 is in although it isn't available, 104 is out. 102 was
  // never asked about, as its data query failed.
  EXPECT_EQ(steamapi::steam_state().installedDlcs, (std::vector<uint32_t>{101, 103}));
  EXPECT_EQ(get_ime_request_handler(), &steamapi::show_gamepad_text_input);
  // One for each "Register" line above.
  EXPECT_EQ(beside_.registered(), 7);

  // A second init while loaded changes nothing.
  const Lines before = beside_.journal();
  steamapi::init();
  EXPECT_EQ(beside_.journal(), before);

  // The copy in before still fits, as the second init added no calls. Objects go in the reverse of
  // their registration order, and all of them before "Shutdown".
  steamapi::shutdown();
  // Each object unregisters itself (Steam cleared its flag, so nothing is unregistered twice), then
  // Steam is shut down.
  EXPECT_EQ(beside_.journalAfter(before), (Lines{
                                              "Unregister:1103",
                                              "Unregister:1102",
                                              "Unregister:1101",
                                              "Unregister:714",
                                              "Unregister:331",
                                              "Unregister:304",
                                              "Unregister:163",
                                              "Shutdown",
                                          }));
  EXPECT_EQ(beside_.registered(), 0);
  EXPECT_TRUE(steamapi::steam_state().installedDlcs.empty());
  // This calls shutdown a second time, which must not reach the library again.
  expect_not_running(beside_);
}
