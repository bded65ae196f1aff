// File utilities of the downloader: the ".obsolete" folder for files moved aside, the FAT check and
// file-time comparison, the names of a project's side files, the ".update" list, and path sets and
// masks. Functions keep no state and may run on any thread; failures are answered by the result and
// one line of the library log.
//
//   std::string old = tsdOldTspPath("/games/proj/proj.tsp");   // "/games/proj/proj_old.tsp"
//   tsdMoveToObsolete(busyFile, gameFolder);                   // -> gameFolder/.obsolete/name.1234
#pragma once

#include "tessor2/base/tsPath.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TsEvent;
class TsStrings;
class TsHeldFolder;

// Moves the file into the ".obsolete" sub-folder of the folder (created when missing, "Couldn't
// create folder %s" on failure) as its file name, a dot and a random number that no file there has
// yet. Logs "%s renamed to %s", or "Couldn't rename %s to %s"; after 32768 taken numbers "Couldn't
// find unique obsolete number for %s after %d tries".
bool tsdMoveToObsolete(const std::string &file, const std::string &folder);
// The same for a file below a held folder: ".obsolete" is made and the file moved relative to the held
// descriptor, never through a link (a file listed below the folder, which a folder swapped for a link
// since cannot lead outside it). "Couldn't rename %s to %s" for a file that is not below the folder.
bool tsdMoveToObsolete(TsHeldFolder &folder, const std::string &file);

// Deletes every file below the folder's ".obsolete" sub-folder ("Obsolete %s removed" / "Couldn't
// remove obsolete %s"). False when a deletion failed, or when the stop event is (or becomes) set
// before the end; true when there is nothing to delete.
bool tsdRemoveObsolete(const std::string &folder, TsEvent *stop);

// True when the folder (or, when it does not exist yet, its nearest existing ancestor) lies on a FAT
// or exFAT volume, whose file times have a granularity of two seconds. False for relative paths.
bool tsdIsFatVolume(const std::string &folder);

// Whether a file's time (Unix seconds) matches the one expected. Off FAT only equal times match. On
// FAT an even expected time must be equal, while an odd one (which FAT cannot store) matches only
// the times one second before and after it.
bool tsdFileTimesMatch(int64_t expected, int64_t actual, bool fatVolume);

// Side files of a project, named after its manifest path: the previous manifest (stem + "_old",
// extension ".tsp"), the resume data (+ ".resume") and the update list (+ ".update").
std::string tsdOldTspPath(const std::string &tspPath);
std::string tsdResumePath(const std::string &tspPath);
std::string tsdUpdatePath(const std::string &tspPath);

// Writes the texts as the update list of the manifest (a bencoded list of byte strings), replacing
// the old list atomically. An empty list writes nothing and answers true.
bool tsdWriteUpdateList(const std::string &tspPath, const std::vector<std::string> &texts);

// The update list of the manifest as a new list (an empty one when the file holds no list), or null
// when the file is missing or not bencode. The caller releases it.
TsStrings *tsdReadUpdateList(const std::string &tspPath);

// True when the game of the manifest is marked unfinished: its update list is there, whatever it
// holds (an empty list, one cut short or unreadable, even an entry that is no file). The list is made
// as the manifest is installed or a download or update of it starts, and goes only once every file is
// in place, so a run that ended in between, however, leaves it. The one rule the agent, the updater
// and the downloader's actions ask; what the list names is only a hint of which files are pending.
bool tsdUpdateUnfinished(const std::string &tspPath);

// Deletes the update list. False, with "Couldn't remove file %s", only when it exists and cannot be
// deleted.
bool tsdRemoveUpdateList(const std::string &tspPath);

// Why the name cannot stand as one file name inside a folder ("it holds a '/'", "it is \"..\"", ...);
// empty when it can: not empty, no zero byte, no separator ('/' or '\\'), no drive prefix, not "." or
// "..". Project names pass it before they name files and folders.
std::string tsdPlainNameProblem(std::string_view name);

// True when tsdPlainNameProblem finds nothing.
bool tsdIsPlainName(std::string_view name);

// Inserts the normalised path into the set.
void tsdAddPath(TsPathSet &paths, std::string_view path);

// True when the path, or its file name, matches the mask (tsPathMatchesMask).
bool tsdPathOrNameMatchesMask(std::string_view path, std::string_view mask);

// True when the path, or its file name, matches one of the masks (any container of mask texts).
template <class Masks> bool tsdPathMatchesAnyMask(std::string_view path, const Masks &masks)
{
  for (const auto &mask : masks)
    if (tsdPathOrNameMatchesMask(path, mask)) return true;
  return false;
}
