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

// The locks of a launcher folder (InstanceLock names), made from the folder's device and inode so that
// every path to the folder gives the same name; empty when the folder cannot be examined.
//
// The folder lock is held by the launcher running from the folder, and by the self-updater from the
// launcher's quit until the folder's files are whole again: one launcher per folder, and none while
// its files are being replaced. The replacement lock is held by the self-updater alone during that
// time, so that a launcher that finds the folder lock taken can tell a replacement, which it waits
// for, from another launcher.
std::string launcher_folder_lock_name(const std::string &folder);
std::string launcher_replacement_lock_name(const std::string &folder);
} // namespace handover
