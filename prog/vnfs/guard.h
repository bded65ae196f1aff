// Guards asked before anything is deleted, emptied or replaced. Each says whether an operation may
// touch a path and, when it may not, why: callers ask, they do not judge alone.
#pragma once

#include <string>
#include <sys/types.h>

namespace vnfs
{
// ---- Emptying a folder -----------------------------------------------------------------------------
//
// Asked before the contents of a folder are deleted: a folder emptied or removed with everything in
// it, a game folder purified or uninstalled, a cache folder cleared, programs stopped as the game's
// because they run from below a game folder.
//
//   if (const std::string why = vnfs::folder_emptying_refusal(cache, gameFolder); !why.empty())
//     return refuse(why);   // "/games/g/.. (that is /games) holds the game folder /games/g"
//
// Refused:
// - the root folder, the user's home folders (vnfs::user_homes: the one HOME names and the account's
//   own) and any folder that holds one: every file of the machine or of the user lies below them;
// - when game_folder is given, the folder being one that belongs to that game (a cache folder): the
//   game folder itself and any folder that holds it;
// - an empty path, which names the working folder of whoever reads it;
// - a folder whose real form cannot be found for a reason other than its absence (no search right on
//   a folder above it, a loop of links): it cannot be told apart from those above.
// Folders are compared in their real forms (links, "." and ".." resolved), byte for byte, so a link
// or a ".." cannot lead around the guard; and by identity (device and inode), so another path to the
// root, a home folder, the game folder or a folder that holds one of them (a bind mount) is refused as
// that folder is. A folder that does not exist holds nothing to empty and is
// not refused. The answer holds for the moment of the call: ask right before emptying.
//
// Answer: empty when the contents may go; otherwise one line that names the folder (and its real form
// when that differs) and why.
std::string folder_emptying_refusal(const std::string &folder, const std::string &game_folder = {});

// The same answer for the folder open as fd (a folder descriptor), named folder in the answer: its real
// form is read through the descriptor, so the answer is about the folder that is then emptied through
// it, wherever its path leads by then. A descriptor whose real
// form cannot be read is refused. Deletes inside a folder ask this one (vnfs/heldFolder.h does).
std::string folder_emptying_refusal_at(int fd, const std::string &folder, const std::string &game_folder = {});

// ---- Replacing an entry by a new regular file ------------------------------------------------------
//
// Asked before a new regular file takes an entry's place: a save renamed over it, a write that creates
// or truncates it, a move over it.
//
//   const vnfs::ReplaceCheck check = vnfs::check_replace(path, /*throughLinks=*/true);
//   if (!check)
//   {
//     say(path + ": " + check.reason);   // "...: it leads to /dev/zero, a device, not a regular file"
//     errno = check.error;
//     return false;
//   }
//   ... a new regular file takes the place of check.path ...

// The answer of check_replace.
struct ReplaceCheck
{
  // The entry the new file takes the place of: the path itself, or with throughLinks the end of its
  // chain of links (final_link_target). Empty when that chain could not be followed (too long).
  std::string path;
  // 0 when the entry may be replaced; else why not, as the errno of the refused write: EISDIR for a
  // folder, EINVAL for a device, FIFO or socket, EPERM for a file kept by keep_unreplaced, ELOOP for
  // links that cannot be followed.
  int error = 0;
  // Empty when it may; else why not, to follow the path's name in a log line or a message to the player
  // ("<path>: <reason>"): "it is a device, not a regular file", through a link "it leads to /dev/zero,
  // a device, not a regular file", "it is kept as it is: <why>", or "Too many levels of symbolic links".
  std::string reason;

  explicit operator bool() const { return error == 0; }
};

// Whether a new regular file may take the place of path, by a rename over it or by a write that
// creates or truncates it: yes where nothing is seen (nothing there, or a folder on the way missing or
// closed: the write's own failure then tells it) and for a regular file; without throughLinks also for
// a symbolic link, which the rename replaces while what it names stays. With throughLinks the chain of
// links is followed and its end judged, as a write through the links would change it. No for a
// folder, a device, a FIFO or a socket (a rename would put a file in a device's place, a write would
// reach the device or block on the FIFO), for a file kept by keep_unreplaced, and for links too many
// to follow. It only looks: nothing is opened. Any thread.
ReplaceCheck check_replace(const std::string &path, bool throughLinks);

// Keeps the entry at path (and, when it is a symbolic link, the file at the end of its links) from
// being replaced for the rest of the process: check_replace refuses it with EPERM and the reason "it is
// kept as it is: <why>". For a file that holds the user's data but could not be read and could not be
// moved aside either. The entry is known by its device and inode, whatever path names it later.
// Nothing is recorded for a path that does not exist. Any thread.
void keep_unreplaced(const std::string &path, const std::string &why);

// What an entry of that mode (lstat's) is, in words, when it is neither a regular file nor a symbolic
// link: "a folder", "a device", "a FIFO" or "a socket"; null for a regular file or a link.
const char *special_entry_kind(mode_t mode);

// Renames from over to, as rename(2) does, once check_replace(to, false) allows it: 0, or -1 with
// errno set (the refusal's error) and nothing changed. For a finished temporary file taking its
// target's place.
int rename_over(const char *from, const char *to);
} // namespace vnfs
