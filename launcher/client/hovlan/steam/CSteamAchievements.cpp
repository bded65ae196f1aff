/*
 * Registers three statistics handlers with Steam and logs what they report for the object's own
 * game. Just the received handler changes state, setting statsValid and requestPending; the other
 * two only log.
 */
#include "hovlan/steam/internal/CSteamAchievements.h"

#include "engine2/kernel/debug.h"

#include <cstring>
#include <string>

namespace steamapi
{
CSteamAchievements::CSteamAchievements()
{
  receivedCallback_.Register(this, &CSteamAchievements::onUserStatsReceived);
  storedCallback_.Register(this, &CSteamAchievements::onUserStatsStored);
  achievementCallback_.Register(this, &CSteamAchievements::onAchievementStored);
}

void CSteamAchievements::onUserStatsReceived(UserStatsReceived_t *param)
{
  // With gameId still 0 this returns for every callback, leaving the flags untouched.
  if (!isOurGame(param->gameId)) return;
  if (param->result == 1)
  {
    logdbg("Received stats and achievements from Steam\n");
    statsValid = true;
  }
  else
  {
    logdbg("StatsReceived - failed, %d\n", param->result);
    statsValid = false;
  }
  // Cleared on failure too, since either answer ends the request.
  requestPending = false;
}

void CSteamAchievements::onUserStatsStored(UserStatsStored_t *param)
{
  if (!isOurGame(param->gameId)) return;
  if (param->result == 1)
    logdbg("Stored stats for Steam\n");
  else
    logdbg("Steam: StatsStored - failed, %d\n", param->result);
}

void CSteamAchievements::onAchievementStored(UserAchievementStored_t *param)
{
  if (!isOurGame(param->gameId)) return;
  // The name field is not guaranteed to end in a zero when it is full.
  const std::string name(param->achievementName,
                         strnlen(param->achievementName, sizeof(param->achievementName)));
  logdbg("Steam: got achievment: %s", name.c_str());
}
} // namespace steamapi
