#pragma once

#include "tessor2/base/tsSysPath.h"

#include <functional>
#include <memory>
#include <string>

namespace vnfs
{
class HeldFolder;
}

// A folder held open by its descriptor for deletes inside it (vnfs/heldFolder.h), with its entries
// found as tsListFiles and tsListFolders find them with "*.*", recursive: full paths (the folder as
// named, '/' and the names below it as the system gives them), sorted by TsSysPathLess. Each listed
// entry is deleted relative to the held descriptor, never through a symbolic link. Every delete after
// a listing goes through one, so a folder swapped for a link after the folder was opened, judged or
// listed cannot lead a delete outside it. One thread at a time.
//
//   TsHeldFolder cache(path);
//   if (const std::string why = cache.emptyingRefusal(gameFolder); !why.empty()) return refuse(why);
//   for (const std::string &file : cache.files()) cache.deleteFile(file);
class TsHeldFolder
{
public:
  // Opens the folder (a link in the path is followed: the caller named it). Nothing is listed yet.
  explicit TsHeldFolder(const std::string &folder);
  // Opens path, a folder below parent (one of its folders(), or a name joined to parent's path), below
  // parent's descriptor without following a link: a folder swapped for a link since the listing is
  // not held (error() ENOTDIR).
  TsHeldFolder(const TsHeldFolder &parent, const std::string &path);
  TsHeldFolder(TsHeldFolder &&) noexcept;
  TsHeldFolder &operator=(TsHeldFolder &&) noexcept;
  ~TsHeldFolder();

  // Whether the folder could be opened; error() tells why not (errno).
  bool held() const;
  int error() const;
  const std::string &path() const { return path_; }

  // The folder guard's answer about the held folder (vnfs::HeldFolder::emptying_refusal): empty when
  // its contents may go, or when there was nothing to open.
  std::string emptyingRefusal(const std::string &gameFolder = {}) const;

  // Every non-folder entry (files, links, others) and every real folder below the held folder, listed
  // on the first call of either. A folder met a second time (a bind mount of an ancestor) logs "Folder
  // %s was already visited during search" and is not entered again. A mount point below the folder
  // (another file system or a bind mount) is neither listed nor entered: "Leaving mount point %s as it
  // is", so a tree removal leaves what is mounted there.
  const TsSysPathSet &files();
  const TsSysPathSet &folders();

  // The non-folder entries a search of the held folder finds now (tsListFiles with that mask and
  // recursion, through the held descriptor), for a delete of some of them.
  TsSysPathSet listFiles(const std::string &mask, bool recursive) const;
  // The folders a search of the held folder finds now (tsListFolders, through the held descriptor).
  TsSysPathSet listFolders(const std::string &mask, bool recursive) const;

  // Deletes the file at path (any non-folder entry, a link as a link), a path below the held folder's
  // as named (a listed one, or names joined to it), relative to the held descriptor: no folder on the
  // way is reached through a link. On failure logs as tsDeleteFile does ("Couldn't delete file %s" and
  // the error's line). False, errno set, also for a path that is not below the folder.
  bool deleteFile(const std::string &path);
  // Removes the empty folder at path, as deleteFile reaches it. False (errno set) otherwise.
  bool removeFolder(const std::string &path);
  // Moves the entry at path, as deleteFile reaches it, to name in the folder held by to, never over an
  // entry there: false with errno EEXIST when the name is taken, or another errno.
  bool moveTo(const std::string &path, const TsHeldFolder &to, const std::string &name);
  // Makes the folder name (one name) in the held folder, unless a real folder is there already (mode
  // 0777 less the umask). False, errno set, when none is there afterwards.
  bool makeFolder(const std::string &name);
  // deleteFile of every listed file in order, then removeFolder of every listed folder deepest first;
  // told gets each path, whether it is a folder and whether it went. True when all went.
  bool removeAll(const std::function<void(const std::string &path, bool folder, bool removed)> &told);

private:
  void list();
  bool removeBelow(const std::string &path, bool folder);

  std::unique_ptr<vnfs::HeldFolder> held_;
  std::string path_;
  bool listed_ = false;
  TsSysPathSet files_, folders_;
};
