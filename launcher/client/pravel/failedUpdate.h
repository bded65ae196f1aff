// The launcher version whose files could not be replaced, remembered in the staging folder
// (update/failed_version), so that the starts that follow do not download it, quit the launcher and
// fail again each time: that version is tried again only once a day has passed, and another version
// the update service offers is tried at once.
//
// The file holds two lines: the version text and the Unix time (seconds) of the failure.
#pragma once

#include <cstdint>
#include <string>

namespace pravel
{
inline constexpr const char *FAILED_VERSION_FILE = "failed_version";
// How long a failed version is left alone.
inline constexpr int64_t FAILED_VERSION_RETRY_SECONDS = 24 * 60 * 60;

// Records that version failed at now (Unix seconds), written beside and renamed. False (logged by the
// file layer) when it cannot be written.
bool remember_failed_version(const std::string &path, const std::string &version, int64_t now);

// Seconds left before version may be tried again; 0 when it may be tried now: no readable record, a
// record of another version, or one whose time lies a day or more back or after now (a clock set
// back cannot hold an update off for longer than a day after the clock catches up, nor forever).
int64_t failed_version_wait(const std::string &path, const std::string &version, int64_t now);
} // namespace pravel
