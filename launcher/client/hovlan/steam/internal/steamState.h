// The process-wide state of the Steam support, shared by its source files (and read by its tests).
#pragma once

#include "hovlan/steam/internal/CSteamAchievements.h"
#include "hovlan/steam/internal/SteamCallback.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace steamapi
{
struct SteamState
{
  // 0: not running from Steam.
  std::atomic<uint64_t> steamId{0};
  uint32_t appId = 0;
  std::string personaName;
  // Installed DLCs found at start-up; nothing reads the list.
  std::vector<uint32_t> installedDlcs;
  std::unique_ptr<SteamCallback> callbacks;
  std::unique_ptr<CSteamAchievements> achievements;
};

SteamState &steam_state();

// The interfaces, asked of the library anew for every use; null when the library is not loaded (or
// answers null).
ISteamUser *steam_user();
ISteamFriends *steam_friends();
ISteamUtils *steam_utils();
ISteamUserStats *steam_user_stats();
ISteamApps *steam_apps();

// Completes the pending text input: submitted, the text (at most the request's maxChars × 4 bytes)
// with status 1; else "" with status -1. Nothing pending: nothing happens.
void complete_text_input(bool submitted, uint32_t length);

// Forgets the pending text input without calling its handler (shutdown).
void forget_text_input();
} // namespace steamapi
