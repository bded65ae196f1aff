/*
 * Turns the numbers of update stages and errors into fixed names and readable texts. The tables
 * are indexed by the number itself, and a shared range-checked lookup gives null for a number
 * outside them. The name functions pass that null on, while the text function replaces it, so the
 * reason built on it has a text for every number.
 */
#include "updater/IUpdaterCallback.h"

#include <cstddef>
#include <iterator>
#include <string>

namespace
{
// Indexed by value; the launcher hands the same names to its page script.
const char *const kStageNames[] = {
    "UPDATER_CHECKING_FAST", "UPDATER_CHECKING",     "UPDATER_DOWNLOADING_TSP",
    "UPDATER_RESPATCH",      "UPDATER_DOWNLOADING",  "UPDATER_PURIFYING",
    "UPDATER_COPYING",       "UPDATER_UNINSTALLING", "UPDATER_SEEDING",
};

// The position is the error's value, so a new error needs its entry at the same index here and in
// kErrorTexts.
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

// Indexed by value, as kErrorNames.
const char *const kErrorTexts[] = {
    "the update could not be completed",
    "the options could not be read",
    "an HTTP request failed",
    "a file or folder could not be written",
    "the disk is full",
    "a program in the game folder could not be stopped",
    "the manifest is missing or invalid",
    "a file could not be read or written",
    "the manifest could not be downloaded",
    "the downloaded manifest could not be installed",
    "an archive could not be unpacked",
    "another program holds a file that must be written",
    "the network failed",
};
// Catches an entry added to one table only; it can't notice two entries in a different order.
static_assert(std::size(kErrorTexts) == std::size(kErrorNames));

// N comes from the array, so the bound follows the table. The negative test must precede the cast,
// which would turn -1 into a huge index.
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

const char *tsUpdaterErrorText(int error)
{
  const char *text = lookup(kErrorTexts, error);
  return text ? text : "unknown error";
}

std::string tsUpdaterErrorReason(int error, const char *detail)
{
  std::string reason = tsUpdaterErrorText(error);
  std::string items;
  // Joins the lines of detail with commas and drops leading, doubled and trailing newlines: error
  // 4 with "a\n\nb\n" gives "the disk is full (a, b)". Null or blank-line detail adds no brackets.
  for (const char *p = detail ? detail : ""; *p; ++p)
    if (*p != '\n')
      items += *p;
    else if (!items.empty() && p[1] && p[1] != '\n')
      items += ", ";
  if (!items.empty()) reason += " (" + items + ")";
  return reason;
}
