#include "vnfs/foreignLinks.h"

#include "vnfs/atomicWrite.h"
#include "vnfs/guard.h"
#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnfs
{
namespace
{
// The path of the entry name in the folder open as dir, as the system resolves it: the same entry
// whatever the folder's path leads to by now, so the guard and the rename judge and change that one.
std::string entry_path(int dir, const std::string &name)
{
  return "/proc/self/fd/" + std::to_string(dir) + "/" + name;
}

// Puts an empty regular file in place of the link: a new file beside it renamed over it, so the name
// never stands empty for another user to take.
int replace_by_file(int dir, const std::string &name)
{
  const std::string path = entry_path(dir, name);
  std::string temp;
  UniqueFd fd(create_temp_beside(path, temp));
  if (!fd.valid()) return errno;
  if (fd.close() != 0 || rename_over(temp.c_str(), path.c_str()) != 0)
  {
    const int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  return 0;
}

// Puts an empty folder in place of the link (a rename cannot put a folder over a link).
int replace_by_folder(int dir, const std::string &name)
{
  if (const ReplaceCheck check = check_replace(entry_path(dir, name), false); !check) return check.error;
  if (::unlinkat(dir, name.c_str(), 0) != 0 || ::mkdirat(dir, name.c_str(), 0777) != 0) return errno;
  return 0;
}
} // namespace

ForeignLinks replace_foreign_links(const std::string &folder, std::string_view relative)
{
  ForeignLinks out;
  std::vector<std::string> parts;
  for (size_t start = 0;;)
  {
    const size_t slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part == "..")
    {
      out.error = EINVAL;
      out.problem = std::string(relative) + " is not a path below " + folder;
      return out;
    }
    // An empty or "." component names the folder it is in: nothing to walk.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  // The folder itself is taken as given (its path may hold links of whoever chose it); its owner is
  // the other user whose links are followed.
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) return out; // nothing to walk: the write tells
  const uid_t owner = st.st_uid;
  const uid_t self = ::geteuid();

  std::string shown = folder;
  for (size_t i = 0; i < parts.size(); ++i)
  {
    const std::string &name = parts[i];
    const bool last = i + 1 == parts.size();
    shown += "/" + name;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
    if (S_ISLNK(st.st_mode) && st.st_uid != self && st.st_uid != owner)
    {
      if (const int err = last ? replace_by_file(dir.get(), name) : replace_by_folder(dir.get(), name))
      {
        out.error = err;
        out.problem = "Couldn't replace " + shown + ", a link of another user: " + std::strerror(err);
        return out;
      }
      out.replaced.push_back(shown);
    }
    if (last) break;
    // A link still here is one of the two users and is followed; a folder replaced just now is empty,
    // so the walk ends at the next name.
    UniqueFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.valid()) return out;
    dir = std::move(next);
  }
  return out;
}
} // namespace vnfs
