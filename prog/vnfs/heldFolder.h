// A folder held open by its descriptor, for work that must stay inside it: a walk over everything
// below it and deletes relative to it. Nothing below the folder is reached through a symbolic link,
// and the folder stays the one that was opened whatever its path names later, so a folder swapped for
// a link after it was opened, judged or listed cannot lead the work anywhere else. The work also stays
// on the mount of the folder first opened: an entry below it on which another file system or a bind
// mount is mounted (of anything, the same file system included) is neither entered nor reached, as
// `rm --one-file-system` leaves such folders. Every delete of a
// tree (a folder emptied or removed with its contents, a purify, a clean-up of obsolete files) goes
// through one of these: it opens the folder, asks the guard about the folder it opened, walks it and
// deletes beneath it.
//
//   vnfs::HeldFolder cache(path);   // a link in path itself is followed: the caller named it
//   if (const std::string why = cache.emptying_refusal(gameFolder); !why.empty()) return refuse(why);
//   std::vector<std::string> files;
//   cache.walk([&](const vnfs::WalkEntry &e) { if (!e.folder) files.push_back(e.rel); return true; });
//   for (const std::string &rel : files) cache.remove(rel, false);
#pragma once

#include "vnfs/mountKey.h"
#include "vnfs/uniqueFd.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnfs
{
// One entry met by HeldFolder::walk.
struct WalkEntry
{
  // The names below the held folder, '/'-joined, as the system gives them (a '\\' is part of a name).
  const std::string &rel;
  // The last of them.
  std::string_view name;
  // A real folder; a symbolic link never is one, whatever it points to.
  bool folder;
  // An entry on another mount than the held folder (a mount point below it: a folder, or a file
  // bind-mounted over one): walk never enters it, whatever visit answers, and nothing below the held
  // folder is reached through it.
  bool mount_point = false;
};

class HeldFolder
{
public:
  // Holds nothing (error() is EBADF).
  HeldFolder();
  // Opens the folder at path, named path in the guard's answers. A link on the way, the last
  // component included, is followed: the caller named the folder. An empty path opens nothing
  // (ENOENT): it would name the working folder.
  explicit HeldFolder(const std::string &path);
  // Opens the folder at rel ('/'-joined names, as walk gives them) below parent, following no link on
  // the way and staying on the mount parent stays on (error() EXDEV for a mount point on the way);
  // named named in the guard's answers.
  HeldFolder(const HeldFolder &parent, const std::string &rel, const std::string &named);
  HeldFolder(HeldFolder &&) noexcept;
  HeldFolder &operator=(HeldFolder &&) noexcept;
  ~HeldFolder();

  bool held() const { return fd_.valid(); }
  // Why the folder could not be opened (errno of the open); 0 when it is held.
  int error() const { return error_; }
  int fd() const { return fd_.get(); }
  const std::string &named() const { return named_; }

  // The folder guard's answer (folder_emptying_refusal_at) about the held folder, game_folder as
  // there. Not held: empty when there was nothing to open (ENOENT, ENOTDIR: nothing to empty), else
  // "<named> cannot be opened (<reason>)"; for an empty path as folder_emptying_refusal answers. Any
  // thread.
  std::string emptying_refusal(const std::string &game_folder = {}) const;

  // Calls visit for every entry below the held folder, depth first, a folder before the entries in it.
  // A folder is entered when visit answers true and it lies on the held folder's mount
  // (WalkEntry::mount_point false), opened below its parent without following a link; a folder met a
  // second time (same device and inode) is not entered again and goes to met_again (when given)
  // instead. Entries that cannot be read are passed over.
  void walk(const std::function<bool(const WalkEntry &)> &visit,
            const std::function<void(const std::string &rel)> &met_again = {}) const;

  // Deletes the entry at rel below the held folder (folder: an empty folder, else any other entry, a
  // link as a link). Each folder on the way is opened below the one above it without following links,
  // so a folder swapped for a link after the listing makes the delete fail instead of reaching outside
  // the held folder; a folder on the way that is a mount point makes it fail with EXDEV (the system
  // itself refuses to delete a mount point: EBUSY). False with errno set. Keeps the descriptors of the
  // last rel's folders for the next delete, which often shares them.
  bool remove(const std::string &rel, bool folder);

  // Makes the folder name (one name) in the held folder with the mode (less the umask). True when a
  // real folder stands there afterwards, made now or before; a link there is no folder. errno otherwise.
  bool make_folder(const std::string &name, unsigned mode);

  // Renames the entry at rel below the held folder (each folder on the way opened as remove opens it)
  // to name in the folder held by to, never over an entry there (EEXIST when the name is taken). False
  // with errno set.
  bool rename_to(const std::string &rel, const HeldFolder &to, const std::string &name);

private:
  // The folder descriptor the entry at rel lies in (the held folder or one below it) and the entry's
  // name; -1 with errno when a folder on the way cannot be opened or the name climbs or stays.
  int parent_of(const std::string &rel, std::string &name);
  // The test seam's moment before the first delete or move.
  void before_change();

  struct Level
  {
    std::string name;
    UniqueFd fd;
  };
  // The descriptor of the folder at the '/'-joined names below the held folder; -1 with errno.
  int folder_at(std::string_view rel);

  UniqueFd fd_;
  int error_;
  std::string named_;
  // The mount the work stays on: the first opened folder's, kept by folders opened below it.
  MountKey mount_;
  std::vector<Level> chain_;
  bool deleted_ = false; // a delete or move was asked for already (for the test seam)
};

// Test seam: the two moments at which another user's swap of a folder for a link could lead the
// deletes of a folder elsewhere: once the guard has allowed emptying the held folder, and right before
// the first delete (or move aside) beneath it, after any listing. Null (the default): nothing. Tests
// set it while no other thread deletes.
enum class DeleteMoment
{
  Allowed,  // emptying_refusal answered that the folder may be emptied
  Deleting, // the first remove or rename_to of the held folder is about to change it
};
using DeleteSeam = void (*)(const std::string &named, DeleteMoment moment);
void set_delete_seam(DeleteSeam seam);
} // namespace vnfs
