/*
 * Records each Steam call and answers from stand_in_steam_id() where a result is needed; no
 * callback is ever run.
 */
#include "hovlan/standIns/standInCalls.h"
#include "hovlan/standIns/steamApi.h"

#include <string>

namespace steamapi
{
void init()
{
  record_stand_in_call("steamapi::init", "steamapi::init()");
}

void shutdown()
{
  record_stand_in_call("steamapi::shutdown", "steamapi::shutdown()");
}

uint64_t get_steam_id()
{
  // The text stays empty because a counted call is neither listed nor logged.
  record_stand_in_call("steamapi::get_steam_id", "", StandInRecord::Counted);
  return stand_in_steam_id();
}

bool set_overlay_notification_position(int position)
{
  record_stand_in_call("steamapi::set_overlay_notification_position",
                       "steamapi::set_overlay_notification_position(" + std::to_string(position) + ")");
  // The position does not affect the result: with a nonzero id even 7 gives true.
  return stand_in_steam_id() != 0;
}

void run_callbacks()
{
  record_stand_in_call("steamapi::run_callbacks", "", StandInRecord::Counted);
}
} // namespace steamapi
