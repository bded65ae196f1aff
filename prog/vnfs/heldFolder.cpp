#include "vnfs/heldFolder.h"

#include "vnfs/guard.h"
#include "vnfs/mountKey.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vnfs
{
namespace
{
std::atomic<DeleteSeam> g_seam{nullptr};

void at_moment(const std::string &named, DeleteMoment moment)
{
  if (const DeleteSeam seam = g_seam.load()) seam(named, moment);
}

constexpr int kFolderBelow = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether the folder open as fd lies on the mount; no when that cannot be told.
bool on_mount(int fd, const MountKey &mount)
{
  MountKey key;
  return mount_key_at(fd, "", key) && same_mount(key, mount);
}

// Opens the folder name below parent_fd without following a link, on the mount alone: -1 with errno
// EXDEV for a mount point.
int open_below(int parent_fd, const char *name, const MountKey &mount)
{
  UniqueFd fd(::openat(parent_fd, name, kFolderBelow));
  if (!fd.valid()) return -1;
  if (!on_mount(fd.get(), mount))
  {
    errno = EXDEV;
    return -1;
  }
  return fd.release();
}

// One walk: what it looks for, the mount it stays on and the folders it entered, by identity (where
// the kernel tells no mount id, a bind mount of a folder above would otherwise be walked without end).
struct Walk
{
  const std::function<bool(const WalkEntry &)> &visit;
  const std::function<void(const std::string &)> &met_again;
  const MountKey &mount;
  std::set<std::pair<dev_t, ino_t>> entered;

  // Lists the open folder dirFd, whose names below the held folder are rel; takes dirFd over.
  void list(int dirFd, const std::string &rel)
  {
    DIR *dir = ::fdopendir(dirFd);
    if (!dir)
    {
      UniqueFd unused(dirFd);
      return;
    }
    while (const dirent *e = ::readdir(dir))
    {
      const char *name = e->d_name;
      if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0)) continue;
      // The type of a symbolic link is the link's, never its target's.
      bool isFolder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN)
      {
        struct stat st;
        isFolder = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      // Looked up by name, a mount point gives the mounted entry's mount: another one than the walk's.
      // Files count too: a file bind-mounted over one is no file of the folder either.
      MountKey key;
      const bool mountPoint = mount_key_at(::dirfd(dir), name, key) && !same_mount(key, mount);
      const std::string entryRel = rel.empty() ? std::string(name) : rel + '/' + name;
      if (visit(WalkEntry{entryRel, name, isFolder, mountPoint}) && isFolder && !mountPoint)
        enter(::dirfd(dir), name, entryRel);
    }
    ::closedir(dir);
  }

  void enter(int parentFd, const char *name, const std::string &rel)
  {
    // A folder swapped for a link since it was listed is not entered, nor one that has become a mount
    // point since.
    UniqueFd fd(open_below(parentFd, name, mount));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return;
    if (!entered.insert({st.st_dev, st.st_ino}).second)
    {
      if (met_again) met_again(rel);
      return;
    }
    list(fd.release(), rel);
  }
};
} // namespace

HeldFolder::HeldFolder() : error_(EBADF) {}

HeldFolder::HeldFolder(const std::string &path) : error_(0), named_(path)
{
  if (path.empty())
  {
    error_ = ENOENT;
    return;
  }
  fd_.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_.valid() && !mount_key_at(fd_.get(), "", mount_)) fd_.reset();
  if (!fd_.valid()) error_ = errno;
}

HeldFolder::HeldFolder(const HeldFolder &parent, const std::string &rel, const std::string &named)
    : error_(0), named_(named), mount_(parent.mount_)
{
  if (!parent.held() || rel.empty())
  {
    error_ = parent.held() ? ENOENT : parent.error();
    return;
  }
  // Folder by folder, each opened below the one before it: no link on the way is followed.
  UniqueFd at(::openat(parent.fd(), ".", kFolderBelow));
  for (size_t start = 0; at.valid();)
  {
    const size_t slash = rel.find('/', start);
    const std::string name = rel.substr(start, slash == std::string::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..")
    {
      at.reset();
      errno = ENOENT;
      break;
    }
    at.reset(open_below(at.get(), name.c_str(), mount_));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (at.valid())
    fd_ = std::move(at);
  else
    error_ = errno;
}

HeldFolder::HeldFolder(HeldFolder &&) noexcept = default;
HeldFolder &HeldFolder::operator=(HeldFolder &&) noexcept = default;
HeldFolder::~HeldFolder() = default;

std::string HeldFolder::emptying_refusal(const std::string &game_folder) const
{
  if (!held())
  {
    if (named_.empty()) return "an empty folder name (it would name the working folder)";
    if (error_ == ENOENT || error_ == ENOTDIR) return {};
    return named_ + " cannot be opened (" + std::strerror(error_) + ")";
  }
  std::string why = folder_emptying_refusal_at(fd_.get(), named_, game_folder);
  if (why.empty()) at_moment(named_, DeleteMoment::Allowed);
  return why;
}

void HeldFolder::walk(const std::function<bool(const WalkEntry &)> &visit,
                      const std::function<void(const std::string &rel)> &met_again) const
{
  if (!held()) return;
  // A descriptor of its own: the listing moves its position, and closes it at the end.
  UniqueFd fd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return;
  Walk w{visit, met_again, mount_, {}};
  w.entered.insert({st.st_dev, st.st_ino});
  w.list(fd.release(), std::string());
}

bool HeldFolder::remove(const std::string &rel, bool folder)
{
  if (!held())
  {
    errno = error_;
    return false;
  }
  before_change();
  std::string name;
  const int dirFd = parent_of(rel, name);
  return dirFd >= 0 && ::unlinkat(dirFd, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
}

bool HeldFolder::make_folder(const std::string &name, unsigned mode)
{
  if (!held())
  {
    errno = error_;
    return false;
  }
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
  {
    errno = EINVAL;
    return false;
  }
  if (::mkdirat(fd_.get(), name.c_str(), mode_t(mode)) == 0) return true;
  const int err = errno;
  struct stat st;
  if (err == EEXIST && ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return true;
  errno = err == EEXIST ? ENOTDIR : err;
  return false;
}

bool HeldFolder::rename_to(const std::string &rel, const HeldFolder &to, const std::string &name)
{
  if (!held() || !to.held())
  {
    errno = held() ? to.error_ : error_;
    return false;
  }
  before_change();
  std::string from;
  const int dirFd = parent_of(rel, from);
  return dirFd >= 0 && ::renameat2(dirFd, from.c_str(), to.fd_.get(), name.c_str(), RENAME_NOREPLACE) == 0;
}

void HeldFolder::before_change()
{
  if (deleted_) return;
  deleted_ = true;
  at_moment(named_, DeleteMoment::Deleting);
}

int HeldFolder::parent_of(const std::string &rel, std::string &name)
{
  const size_t slash = rel.rfind('/');
  const int dirFd = slash == std::string::npos ? fd_.get() : folder_at(std::string_view(rel).substr(0, slash));
  if (dirFd < 0) return -1;
  name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..")
  {
    errno = EINVAL;
    return -1;
  }
  return dirFd;
}

int HeldFolder::folder_at(std::string_view rel)
{
  size_t depth = 0;
  for (size_t start = 0;;)
  {
    const size_t slash = rel.find('/', start);
    const std::string_view part = rel.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..")
    {
      errno = ENOENT;
      return -1;
    }
    if (depth < chain_.size() && chain_[depth].name != part) chain_.resize(depth);
    if (depth == chain_.size())
    {
      const int parent = depth == 0 ? fd_.get() : chain_[depth - 1].fd.get();
      std::string name(part);
      UniqueFd fd(open_below(parent, name.c_str(), mount_));
      if (!fd.valid()) return -1;
      chain_.push_back({std::move(name), std::move(fd)});
    }
    ++depth;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  chain_.resize(depth);
  return chain_.back().fd.get();
}

void set_delete_seam(DeleteSeam seam)
{
  g_seam.store(seam);
}
} // namespace vnfs
