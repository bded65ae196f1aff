// Steam support as the launcher calls it (namespace steamapi): a recording stand-in until the Steam
// library is in. Its declarations are the Steam library's, so switching is a matter of including
// "hovlan/steam/steamApi.h" and linking hovlan_steam instead.
//
// The stand-in runs without Steam: the Steam id is stand_in_steam_id() (0 unless a test sets one),
// and every call is recorded (standInCalls.h).
#pragma once

#include <cstdint>

namespace steamapi
{
// Loads and initialises Steam when the launcher runs from it (start-up). Listed.
void init();
// Shuts Steam down and frees the library (shutdown). Listed.
void shutdown();
// The user's Steam id; 0 when not running from Steam. Counted.
uint64_t get_steam_id();
// Places Steam's overlay notifications: 0 top left, 1 top right, 2 bottom left, any other value bottom
// right; nothing when not running from Steam (false then). Listed.
bool set_overlay_notification_position(int position);
// Runs Steam's pending callbacks on the calling thread (the page asks several times a second). Counted.
void run_callbacks();
} // namespace steamapi
