#include "updater/IUpdaterCallback.h"

#include <cstddef>

namespace
{
// Indexed by value; the launcher hands the same names to its page script.
const char *const kStageNames[] = {
    "UPDATER_CHECKING_FAST", "UPDATER_CHECKING",     "UPDATER_DOWNLOADING_TSP",
    "UPDATER_RESPATCH",      "UPDATER_DOWNLOADING",  "UPDATER_PURIFYING",
    "UPDATER_COPYING",       "UPDATER_UNINSTALLING", "UPDATER_SEEDING",
};

const char *const kErrorNames[] = {
    "UPDATER_ERROR",
    "UPDATER_ERROR_CONFIG",
    "UPDATER_ERROR_HTTP",
    "UPDATER_ERROR_FILE_ACCESS",
    "UPDATER_ERROR_DISK_SPACE",
    "UPDATER_ERROR_EXE_RUNNING",
    "UPDATER_ERROR_TSP",
    "UPDATER_ERROR_DISK",
    "UPDATER_ERROR_TSP_DOWNLOAD",
    "UPDATER_ERROR_UPDATE",
    "UPDATER_ERROR_ZIP",
    "UPDATER_ERROR_LOCK",
    "UPDATER_ERROR_NETWORK",
};

template <size_t N> const char *lookup(const char *const (&names)[N], int value)
{
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : nullptr;
}
} // namespace

const char *tsUpdaterStageName(int stage)
{
  return lookup(kStageNames, stage);
}

const char *tsUpdaterErrorName(int error)
{
  return lookup(kErrorNames, error);
}
