// System paths: the names the system gives a program (its own path, the working folder, a folder given
// on the command line, stored in a file or taken from the environment, the names a folder listing
// yields). '/' is their only separator; every other byte belongs to a name, '\\' too, which a Linux
// name may hold like any other character. No function here rewrites a byte of such a path.
//
// The library path functions (tsPath.h) read '\\' as a separator and normalise it to '/', so that
// Windows-style names from manifests and archives still parse; given a system path, they would turn the
// folder "Back\\Slash" into "Back/Slash", another folder. A system folder therefore goes through these
// functions, and a library name joined below it keeps its own rule (tsSysPathJoinName).
//
//   std::string folder = tsSysPathGetParent(tsGetExePath());           // "/games/Back\\Slash"
//   std::string file = tsSysPathJoin(folder, "settings.blk");          // "/games/Back\\Slash/settings.blk"
//   std::string data = tsSysPathJoinName(folder, "content\\a.blk");    // "/games/Back\\Slash/content/a.blk"
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

// The text without its trailing '/' separators ("/" alone stays) and, when more is left, without a
// leading "./" (both name the same entry); no other byte changes.
std::string tsSysPathInit(std::string_view text);

// The text before the last '/' once trailing separators are set aside: "/a/b" and "/a/b/" give "/a",
// "/x" gives "/"; empty when there is no '/' (a bare name) or the path is empty.
std::string tsSysPathGetParent(std::string_view path);

// The text after the last '/' once trailing separators are set aside; the whole path when it has none.
std::string tsSysPathGetFileName(std::string_view path);

// The folder, a '/' unless the folder is empty or already ends with one, then the name; both as they
// are. An empty name gives the folder unchanged.
std::string tsSysPathJoin(std::string_view folder, std::string_view name);

// tsSysPathJoin of the folder and a library path relative to it (a manifest, archive or page name, whose
// '\\' are separators): the name is normalised (tsPathInit), the folder is not.
std::string tsSysPathJoinName(std::string_view folder, std::string_view libraryPath);

// True when the path holds no '\\': the library path functions then name the same file with it. A
// part that can only work on library paths refuses a system path for which this is false.
bool tsSysPathFitsLibrary(std::string_view path);

// The part of path below folder, as a listing of the folder names it ("/a/b/c" below "/a" is "b/c",
// "/x/y" below "/" is "x/y"); empty when path is not below folder, folder itself included. Both are
// compared byte for byte: letter case counts, and "/games/Back\\Slash/x" is not below "/games/Back".
// Trailing separators of folder are set aside; the part below must be plain names (no ".", ".." or
// empty component), so no text climbs out of folder and is still answered below it. The one answer
// to "does this system path lie below that folder" (a program's image below a game folder, a listed
// file below the folder listed, a page's path below the launcher's folder, a desktop entry's program
// below the launcher's folder), as vnfs::path_below gives it.
std::string_view tsSysPathBelow(std::string_view path, std::string_view folder);

// True when tsSysPathBelow gives a part.
bool tsSysPathIsBelow(std::string_view path, std::string_view folder);

// The order of containers keyed by system paths: the library's order (tsPathLess, letter case set
// aside), and byte order between paths that differ only in letter case. Every byte counts for
// equality, so "/games/GAME" and "/games/game", two folders, are two keys; the order a listing is
// read in stays the library's. Usable as TsSysPathLess{}(a, b) and as a comparator type.
struct TsSysPathLess
{
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using TsSysPathSet = std::set<std::string, TsSysPathLess>;
template <class V> using TsSysPathMap = std::map<std::string, V, TsSysPathLess>;
