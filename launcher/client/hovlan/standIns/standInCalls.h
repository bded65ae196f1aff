// The record of the calls made to the launcher's stand-in services (Steam): what
// start-up, shutdown and the page's functions asked of services that are not in the launcher yet.
//
//   clear_stand_in_calls();
//   steamapi::init();
//   EXPECT_EQ(stand_in_calls(), std::vector<std::string>{"steamapi::init()"});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a call is kept.
enum class StandInRecord
{
  Listed, // in the list of calls, and logged at the debug level as "Stand-in call: <call>"
  Counted, // only counted (calls the page makes many times a second)
};

// Records one call: text is the call as "name(arguments)", name the function's name alone. Any thread.
void record_stand_in_call(const std::string &name, const std::string &text,
                          StandInRecord how = StandInRecord::Listed);

// The listed calls, in the order they were made. Any thread.
std::vector<std::string> stand_in_calls();
// How often the function of that name was called (listed and counted calls alike). Any thread.
unsigned stand_in_call_count(const std::string &name);
// Forgets every call. Any thread.
void clear_stand_in_calls();

// The Steam id the Steam stand-in reports (0, the start value: not running from Steam). Any thread.
void set_stand_in_steam_id(uint64_t id);
uint64_t stand_in_steam_id();
