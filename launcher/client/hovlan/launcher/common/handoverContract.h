// The hand-over contract between the launcher and its self-updater (tresk): the marker files both
// read and write in the launcher folder, and the form of the DMM credential arguments, which travel
// only in the environment (DMM_USER_ID, DMM_TOKEN), never on a command line.
#pragma once

#include <string>
#include <string_view>

namespace handover
{
// Marker files of the launcher folder.
inline constexpr const char *RESTART_REQUEST_FILE = "launcher_restart.rq"; // asks the launcher to quit
inline constexpr const char *FAILED_MARKER_FILE = "pravel.failed";         // the self-update failed

// The keys of the credential arguments, "<any character><key><value>" ("/viewer_id=42").
inline constexpr std::string_view VIEWER_ID_KEY = "viewer_id=";
inline constexpr std::string_view ONE_TIME_TOKEN_KEY = "onetime_token=";

// The value of a credential argument "<any character><key><value>"; false (value untouched) when the
// argument is not one for that key.
bool credential_value(std::string_view arg, std::string_view key, std::string &value);

// True for an argument in the credential form of either key.
bool is_credential_arg(std::string_view arg);
} // namespace handover
