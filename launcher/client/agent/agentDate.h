// The date and time texts of the settings window, in the language of the agent's settings.
#pragma once

#include <cstdint>
#include <string>

// The local time of the Unix seconds as a long date and a short time: "Monday, March 3, 2025 3:45 PM"
// (dateLocaleId 9, English) or "3 марта 2025 г. 15:45" (25, Russian; months in the genitive); empty
// when the time cannot be converted.
std::string agent_format_date_time(int64_t seconds, int dateLocaleId);
// The same in the language of agent_settings().
std::string agent_format_date_time(int64_t seconds);
