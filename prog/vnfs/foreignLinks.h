// Symbolic links that another user put in a folder a process writes in. A process that writes the
// files of a folder others may write (a game folder of mode 0777, say) must not follow such a link: it
// would write, or create, the file the link names with the process's own rights. The rule is the one
// the kernel applies in sticky world-writable folders: a link is followed only when it belongs to the
// follower or to the folder's owner.
//
//   const vnfs::ForeignLinks links = vnfs::replace_foreign_links(gameFolder, "content/pack0.bin");
//   for (const std::string &path : links.replaced) say("replaced " + path);
//   if (!links) return fail(links.problem);   // nothing may be written to the file then
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vnfs
{
// The answer of replace_foreign_links.
struct ForeignLinks
{
  // The links that were replaced, each named as folder + "/" + the components up to it.
  std::vector<std::string> replaced;
  // 0, or the errno of the link that could not be replaced (or EINVAL for a relative path with a ".."
  // component).
  int error = 0;
  // Empty, or one line saying which link could not be replaced and why.
  std::string problem;

  explicit operator bool() const { return error == 0; }
};

// Makes the way from folder to the entry at relative (names separated by '/'; empty and "." components
// are passed over) safe to write or create: each component is looked at without following links, and
// a symbolic link that belongs neither to the effective user nor to the owner of folder is replaced
// before anything follows it: at the entry's own place by an empty regular file (0666 less the umask),
// at a folder's place by an empty folder. What it named is neither written nor created then. A link of
// either user is followed as before (a player who moved a large file or folder to another disk), and
// the way goes on in what it leads to. The walk ends at the first component that is missing or not a
// folder (nothing is created for it). Each replacement asks the guard first (check_replace). Any
// thread.
ForeignLinks replace_foreign_links(const std::string &folder, std::string_view relative);
} // namespace vnfs
