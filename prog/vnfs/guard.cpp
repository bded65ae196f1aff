#include "vnfs/guard.h"

#include "vnfs/atomicWrite.h"
#include "vnfs/pathBelow.h"
#include "vnfs/userHome.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vnfs
{
// ---- Emptying a folder -----------------------------------------------------------------------------

namespace
{
// The real form of the path (links, "." and ".." resolved); empty, errno set, when it has none.
std::string real_form(const std::string &path)
{
  char *real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// The path read as names alone: "." and empty components dropped, each ".." taking away the name
// before it (never above the start), so that "below" compares it as the folder it will be once made.
std::string lexical_form(const std::string &path)
{
  std::vector<std::string_view> names;
  const std::string_view text(path);
  for (size_t from = 0; from <= text.size();)
  {
    const size_t sep = std::min(text.find('/', from), text.size());
    const std::string_view name = text.substr(from, sep - from);
    if (name == "..")
    {
      if (!names.empty()) names.pop_back();
    }
    else if (!name.empty() && name != ".")
      names.push_back(name);
    from = sep + 1;
  }
  std::string out = path.starts_with('/') ? "/" : "";
  for (const std::string_view name : names)
  {
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  return out;
}

// The real form of a folder the guard protects, or, when it has none, the path as its names read (a
// home folder or a game folder not made yet still has its place, which no folder above may be emptied
// of, however the path is spelt).
std::string protected_form(const std::string &path)
{
  const std::string real = real_form(path);
  return real.empty() ? lexical_form(path) : real;
}

// Whether folder is outer or lies below it.
bool same_or_below(const std::string &folder, const std::string &outer)
{
  return folder == outer || !path_below(folder, outer).empty();
}

// Whether the folder known by st is the one at path (its device and inode): a bind mount of a
// protected folder is that folder under another name.
bool same_folder(const struct stat &st, const std::string &path)
{
  struct stat other;
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// The folder above protected (its real form or the lexical form of a path not made yet) that is the
// folder known by st, by device and inode: another path to a folder that holds it, as a bind mount
// gives. Empty when none is.
std::string holder_by_identity(const struct stat &st, const std::string &protected_path)
{
  if (!protected_path.starts_with('/')) return {};
  for (std::string above = protected_path; above != "/";)
  {
    const size_t slash = above.rfind('/');
    above = slash == 0 ? std::string("/") : above.substr(0, slash);
    if (same_folder(st, above)) return above;
  }
  return {};
}

// The answer for a folder whose real form is real and whose identity is st, named folder.
std::string judge(const std::string &folder, const std::string &real, const struct stat &st,
                  const std::string &game_folder)
{
  const std::string named = real == folder ? folder : folder + " (that is " + real + ")";
  if (real == "/" || same_folder(st, "/")) return named + " is the root folder";
  for (const std::string &home : user_homes())
  {
    const std::string ownHome = protected_form(home);
    if (real == ownHome || same_folder(st, ownHome)) return named + " is the home folder";
    if (same_or_below(ownHome, real)) return named + " holds the home folder " + ownHome;
    if (const std::string holder = holder_by_identity(st, ownHome); !holder.empty())
      return named + " is " + holder + ", which holds the home folder " + ownHome;
  }
  if (!game_folder.empty())
  {
    const std::string game = protected_form(game_folder);
    if (real == game || same_folder(st, game)) return named + " is the game folder itself";
    if (same_or_below(game, real)) return named + " holds the game folder " + game;
    if (const std::string holder = holder_by_identity(st, game); !holder.empty())
      return named + " is " + holder + ", which holds the game folder " + game;
  }
  return {};
}
} // namespace

std::string folder_emptying_refusal(const std::string &folder, const std::string &game_folder)
{
  if (folder.empty()) return "an empty folder name (it would name the working folder)";
  errno = 0;
  const std::string real = real_form(folder);
  if (real.empty())
  {
    // Nothing there (or a file on the way): nothing to empty.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return folder + " cannot be resolved (" + std::strerror(errno) + ")";
  }
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return folder + " cannot be resolved (" + std::strerror(errno) + ")";
  return judge(folder, real, st, game_folder);
}

std::string folder_emptying_refusal_at(int fd, const std::string &folder, const std::string &game_folder)
{
  struct stat st;
  if (::fstat(fd, &st) != 0) return folder + " cannot be resolved (" + std::strerror(errno) + ")";
  // Where the descriptor's folder is now, whatever path led to it.
  char real[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), real, PATH_MAX);
  if (n <= 0 || real[0] != '/')
    return folder + " cannot be resolved (" + std::strerror(n < 0 ? errno : ENOENT) + ")";
  return judge(folder, std::string(real, size_t(n)), st, game_folder);
}

// ---- Replacing an entry by a new regular file ------------------------------------------------------

namespace
{
// An entry kept by keep_unreplaced, known by its device and inode: another spelling of its path, or
// a link to it, names the same file.
struct KeptEntry
{
  dev_t dev;
  ino_t ino;
  std::string why;
};

struct KeptEntries
{
  std::mutex lock;
  std::vector<KeptEntry> entries;
};

KeptEntries &kept_entries()
{
  static KeptEntries kept;
  return kept;
}

// Copies out the kept entry with that identity; false when there is none.
bool find_kept(const struct stat &st, KeptEntry &found)
{
  KeptEntries &kept = kept_entries();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (const KeptEntry &e : kept.entries)
    if (e.dev == st.st_dev && e.ino == st.st_ino)
    {
      found = e;
      return true;
    }
  return false;
}

void keep(const struct stat &st, const std::string &why)
{
  KeptEntries &kept = kept_entries();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (const KeptEntry &e : kept.entries)
    if (e.dev == st.st_dev && e.ino == st.st_ino) return;
  kept.entries.push_back({st.st_dev, st.st_ino, why});
}

ReplaceCheck refused(ReplaceCheck check, int error, std::string reason)
{
  check.error = error;
  check.reason = std::move(reason);
  return check;
}
} // namespace

const char *special_entry_kind(mode_t mode)
{
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

ReplaceCheck check_replace(const std::string &path, bool throughLinks)
{
  ReplaceCheck check;
  check.path = throughLinks ? final_link_target(path) : path;
  if (check.path.empty())
  {
    const int err = errno;
    return refused(std::move(check), err, strerror(err));
  }
  // Through a link the reason says where it leads: the player knows the name, not the link's end.
  const std::string leadsTo = check.path == path ? std::string() : "it leads to " + check.path + ", ";
  // Nothing seen there (missing, or its folder missing or closed): nothing to keep, and the write
  // meets the same error and tells it.
  struct stat st;
  if (::lstat(check.path.c_str(), &st) != 0) return check;
  if (const char *kind = special_entry_kind(st.st_mode))
    return refused(std::move(check), S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                   (leadsTo.empty() ? std::string("it is ") : leadsTo) + kind + ", not a regular file");
  KeptEntry kept;
  if (find_kept(st, kept)) return refused(std::move(check), EPERM, "it is kept as it is: " + kept.why);
  return check;
}

void keep_unreplaced(const std::string &path, const std::string &why)
{
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  keep(st, why);
  // A write through the link replaces the file at its end.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0) keep(st, why);
}

int rename_over(const char *from, const char *to)
{
  const ReplaceCheck check = check_replace(to, false);
  if (!check)
  {
    errno = check.error;
    return -1;
  }
  return ::rename(from, to);
}
} // namespace vnfs
