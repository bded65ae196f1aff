// What the launcher does while it runs from Steam: callbacks delivered by the stand-in library at their
// Linux offsets, the overlay corner, and the achievements that the launcher never stores.
#include "steamFixture.h"

using Lines = std::vector<std::string>;

class SteamCallbackTest : public SteamTest
{
protected:
  void SetUp() override
  {
    SteamTest::SetUp();
    startSteam();
    log_.clear();
    before_ = beside_.journal();
  }

  // Posts the callbacks and lets Steam deliver them.
  void deliver(const std::vector<FakeSteamCallback> &callbacks)
  {
    for (const FakeSteamCallback &c : callbacks) beside_.post(c);
    steamapi::run_callbacks();
  }

  Lines callsSinceStart() const { return beside_.journalAfter(before_); }

  steamapi::CSteamAchievements &achievements() { return *steamapi::steam_state().achievements; }

  Lines before_;
};

namespace
{
FakeSteamCallback callback(int id)
{
  FakeSteamCallback c;
  c.id = id;
  return c;
}

FakeSteamCallback stats_received(uint64_t game, int32_t result)
{
  FakeSteamCallback c = callback(1101);
  c.id64 = game;
  c.result = result;
  c.user = 76561197960287930ull;
  return c;
}

FakeSteamCallback stats_stored(uint64_t game, int32_t result)
{
  FakeSteamCallback c = callback(1102);
  c.id64 = game;
  c.result = result;
  return c;
}

FakeSteamCallback achievement_stored(uint64_t game, const std::string &name)
{
  FakeSteamCallback c = callback(1103);
  c.id64 = game;
  c.name = name;
  c.u32 = 3;
  return c;
}

constexpr uint64_t kGame = 7001;
} // namespace

TEST_F(SteamCallbackTest, generalCallbacksReachTheirHandlersWithTheirFields)
{
  FakeSteamCallback ticket = callback(163);
  ticket.u32 = 5;
  ticket.result = 2;
  FakeSteamCallback persona = callback(304);
  persona.id64 = 76561197960287931ull;
  persona.u32 = 1;
  FakeSteamCallback overlay = callback(331);
  overlay.flag = true;

  deliver({ticket, persona, overlay});

  // The launcher asked for no ticket: only the response line.
  EXPECT_EQ(logLines(), (Lines{"GetAuthSessionTicketResponse : hTicket 5, result 2"}));
  EXPECT_EQ(callsSinceStart(), (Lines{"RunCallbacks", "Run:163", "Run:304", "Run:331"}));
  EXPECT_TRUE(steamapi::steam_state().callbacks->overlayActive());

  overlay.flag = false;
  deliver({overlay});
  EXPECT_FALSE(steamapi::steam_state().callbacks->overlayActive());
}

TEST_F(SteamCallbackTest, overlayPositionsOutsideTheFirstThreeBecomeBottomRight)
{
  const struct
  {
    int given;
    int told;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.given);
    const Lines before = beside_.journal();
    EXPECT_TRUE(steamapi::set_overlay_notification_position(c.given));
    EXPECT_EQ(beside_.journalAfter(before),
              (Lines{"SetOverlayNotificationPosition:" + std::to_string(c.told)}));
  }
}

TEST_F(SteamCallbackTest, statisticsCallbacksActOnlyForTheObjectsGame)
{
  // As in the launcher: no game id, so nothing matches, a callback for game 0 included.
  achievements().pendingNames = {"ACH_WIN"};
  deliver({stats_received(kGame, 1), stats_received(0, 1), stats_stored(kGame, 1),
           achievement_stored(kGame, "A")});
  EXPECT_EQ(logLines(), Lines{});
  EXPECT_FALSE(achievements().statsValid);

  // With a game id set (tests only), each handler reads its fields at the right offsets.
  achievements().gameId = kGame;
  const std::string fullName(128, 'x'); // fills the field: no terminator
  deliver({stats_received(kGame, 1), stats_stored(kGame, 1), stats_stored(kGame, 8),
           achievement_stored(kGame, "ACH_WIN"), achievement_stored(kGame, fullName),
           achievement_stored(kGame + 1, "OTHER")});
  EXPECT_EQ(logLines(), (Lines{
                            "Received stats and achievements from Steam",
                            "Stored stats for Steam",
                            "Steam: StatsStored - failed, 8",
                            "Steam: got achievment: ACH_WIN",
                            "Steam: got achievment: " + fullName,
                        }));
  EXPECT_TRUE(achievements().statsValid);

  log_.clear();
  deliver({stats_received(kGame, 2)});
  EXPECT_EQ(logLines(), (Lines{"StatsReceived - failed, 2"}));
  EXPECT_FALSE(achievements().statsValid);
}

TEST_F(SteamCallbackTest, pendingAchievementsAreStoredOnlyOnceEverythingAllows)
{
  achievements().pendingNames = {"ACH_A", "ACH_B"};
  // As in the launcher (game id 0, not ready): statistics for the game change nothing, never stored.
  deliver({stats_received(kGame, 1)});
  steamapi::run_callbacks();
  EXPECT_EQ(callsSinceStart(), (Lines{"RunCallbacks", "Run:1101", "RunCallbacks"}));
  EXPECT_EQ(achievements().pendingNames.size(), 2u);

  // Made ready for the game (tests only): a pending request holds the store back until the
  // statistics arrive; then every name in order, one store, and the list is empty.
  achievements().gameId = kGame;
  achievements().ready = true;
  achievements().requestPending = true;
  before_ = beside_.journal();
  steamapi::store_pending_achievements();
  EXPECT_EQ(callsSinceStart(), Lines{});

  deliver({stats_received(kGame, 1)});
  EXPECT_EQ(callsSinceStart(), (Lines{"RunCallbacks", "Run:1101", "SetAchievement:ACH_A",
                                      "SetAchievement:ACH_B", "StoreStats"}));
  EXPECT_TRUE(achievements().pendingNames.empty());

  before_ = beside_.journal();
  steamapi::run_callbacks();
  EXPECT_EQ(callsSinceStart(), (Lines{"RunCallbacks"}));
}
