// The launcher's statistics callbacks and the achievements waiting to be stored. They act only for
// the object's game id, which nothing in the launcher sets: there, they never act.
#pragma once

#include "hovlan/steam/internal/CCallback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace steamapi
{
class CSteamAchievements
{
public:
  // Registers the three callbacks (the library must be loaded).
  CSteamAchievements();
  ~CSteamAchievements() = default;
  CSteamAchievements(const CSteamAchievements &) = delete;
  CSteamAchievements &operator=(const CSteamAchievements &) = delete;

  // For the game: result 1 logs "Received stats and achievements from Steam\n" and makes the
  // statistics valid, any other "StatsReceived - failed, %d\n" and invalid; no request is pending after.
  void onUserStatsReceived(UserStatsReceived_t *param);
  // For the game: "Stored stats for Steam\n" or "Steam: StatsStored - failed, %d\n".
  void onUserStatsStored(UserStatsStored_t *param);
  // For the game: "Steam: got achievment: %s".
  void onAchievementStored(UserAchievementStored_t *param);

  // Whether a callback's game id is the object's game. Game id 0 is no game and matches nothing.
  bool isOurGame(uint64_t id) const { return gameId != 0 && id == gameId; }

  // Nothing in the launcher sets ready, gameId or pendingNames (the tests do).
  bool ready = false;
  bool statsValid = false;
  bool requestPending = false;
  uint64_t gameId = 0;
  // Achievements to set at the next store, in order.
  std::vector<std::string> pendingNames;

private:
  CCallback<CSteamAchievements, UserStatsReceived_t> receivedCallback_;
  CCallback<CSteamAchievements, UserStatsStored_t> storedCallback_;
  CCallback<CSteamAchievements, UserAchievementStored_t> achievementCallback_;
};
} // namespace steamapi
