// What the launcher does with Steam while it runs from it.
#include "hovlan/steam/steamApi.h"

#include "hovlan/steam/internal/steamLibrary.h"
#include "hovlan/steam/internal/steamState.h"

namespace steamapi
{
SteamState &steam_state()
{
  // Built at the first call; every caller shares this one object.
  static SteamState state;
  return state;
}

namespace
{
// Calls one accessor export, anew each time; null when the library is not loaded.
template <class Accessor> auto ask_library(Accessor SteamExports::*accessor) -> decltype(Accessor()())
{
  const SteamExports *e = loaded_exports();
  // Null also covers a library that is loaded but whose exports are not resolved.
  return e ? (e->*accessor)() : nullptr;
}
} // namespace

ISteamUser *steam_user()
{
  return ask_library(&SteamExports::user);
}

ISteamFriends *steam_friends()
{
  return ask_library(&SteamExports::friends);
}

ISteamUtils *steam_utils()
{
  return ask_library(&SteamExports::utils);
}

ISteamUserStats *steam_user_stats()
{
  return ask_library(&SteamExports::userStats);
}

ISteamApps *steam_apps()
{
  return ask_library(&SteamExports::apps);
}

uint64_t get_steam_id()
{
  return steam_state().steamId;
}

bool set_overlay_notification_position(int position)
{
  // A nonzero id stands for running from Steam: init sets it after the exports and interfaces are
  // checked, and shutdown clears it before unloading.
  if (get_steam_id() == 0) return false;
  ISteamUtils *utils = steam_utils();
  if (!utils) return false;
  const bool given =
      position == k_EPositionTopLeft || position == k_EPositionTopRight || position == k_EPositionBottomLeft;
  utils->SetOverlayNotificationPosition(given ? position : k_EPositionBottomRight);
  return true;
}

void run_callbacks()
{
  if (get_steam_id() == 0) return;
  // Used without a null check because the id is nonzero only while the export table is complete.
  loaded_exports()->runCallbacks();
  // Comes after the callbacks, so whatever a handler changed in this pass already counts.
  store_pending_achievements();
}

void store_pending_achievements()
{
  CSteamAchievements *a = steam_state().achievements.get();
  // Until every condition holds the names stay in the list, and the next run_callbacks tries
  // again.
  if (!a || !a->ready || !a->statsValid || a->requestPending || a->pendingNames.empty()) return;
  ISteamUserStats *stats = steam_user_stats();
  if (!stats) return;
  for (const std::string &name : a->pendingNames) stats->SetAchievement(name.c_str());
  // SetAchievement only changes the local copy; this one call sends the whole batch.
  stats->StoreStats();
  a->pendingNames.clear();
}
} // namespace steamapi
