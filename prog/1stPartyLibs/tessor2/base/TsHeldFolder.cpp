/*
 * Lists and deletes the contents of a folder through a vnfs::HeldFolder, while callers keep using
 * full paths. Each path given for a delete or a move is first cut down to the part below path_,
 * and that relative part is what the held folder acts on. files(), folders() and removeAll share
 * one listing, made on first use and kept; listFiles and listFolders search afresh and leave it
 * alone.
 */
#include "tessor2/base/TsHeldFolder.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/base/internal/tsDeleteLog.h"
#include "tessor2/base/internal/tsFolderSearch.h"
#include "vnfs/heldFolder.h"

#include <cerrno>
#include <string_view>

TsHeldFolder::TsHeldFolder(const std::string &folder)
    : held_(std::make_unique<vnfs::HeldFolder>(folder)), path_(folder)
{
}

TsHeldFolder::TsHeldFolder(const TsHeldFolder &parent, const std::string &path)
    : held_(std::make_unique<vnfs::HeldFolder>(*parent.held_, std::string(tsSysPathBelow(path, parent.path_)),
                                               path)),
      path_(path)
{
}

// Defaulted here and not in the header, where vnfs::HeldFolder is only declared: destroying the
// unique_ptr needs the complete type.
TsHeldFolder::TsHeldFolder(TsHeldFolder &&) noexcept = default;
TsHeldFolder &TsHeldFolder::operator=(TsHeldFolder &&) noexcept = default;
TsHeldFolder::~TsHeldFolder() = default;

bool TsHeldFolder::held() const
{
  return held_->held();
}

int TsHeldFolder::error() const
{
  return held_->error();
}

std::string TsHeldFolder::emptyingRefusal(const std::string &gameFolder) const
{
  return held_->emptying_refusal(gameFolder);
}

void TsHeldFolder::list()
{
  if (listed_) return;
  // The listing is made once and never refreshed: entries deleted later stay in both sets, which
  // also lets removeAll delete while it iterates over them.
  listed_ = true;
  held_->walk(
      [&](const vnfs::WalkEntry &e)
      {
        // Returning false keeps the walk out of the mount point, and returning before the insert
        // keeps it out of the sets.
        if (ts_internal::passOverMountPoint(path_, e)) return false;
        (e.folder ? folders_ : files_).insert(tsSysPathJoin(path_, e.rel));
        return true;
      },
      [&](const std::string &rel)
      { tsLog("Folder %s was already visited during search", tsSysPathJoin(path_, rel).c_str()); });
}

TsSysPathSet TsHeldFolder::listFiles(const std::string &mask, bool recursive) const
{
  TsSysPathSet result;
  ts_internal::search(*held_, path_, mask, recursive, false, result);
  return result;
}

TsSysPathSet TsHeldFolder::listFolders(const std::string &mask, bool recursive) const
{
  TsSysPathSet result;
  ts_internal::search(*held_, path_, mask, recursive, true, result);
  return result;
}

const TsSysPathSet &TsHeldFolder::files()
{
  list();
  return files_;
}

const TsSysPathSet &TsHeldFolder::folders()
{
  list();
  return folders_;
}

bool TsHeldFolder::removeBelow(const std::string &path, bool folder)
{
  const std::string_view rel = tsSysPathBelow(path, path_);
  // With no relative part there is nothing below the folder to act on, so the call fails with
  // ENOENT before reaching the held folder.
  if (rel.empty())
  {
    errno = ENOENT;
    return false;
  }
  return held_->remove(std::string(rel), folder);
}

bool TsHeldFolder::deleteFile(const std::string &path)
{
  if (removeBelow(path, false)) return true;
  // Kept across the logging, which may change errno, so the caller sees the reason the removal
  // failed.
  const int err = errno;
  ts_internal::logDeleteFailure(path, tsLastWinError(path.c_str()));
  errno = err;
  return false;
}

bool TsHeldFolder::removeFolder(const std::string &path)
{
  return removeBelow(path, true);
}

bool TsHeldFolder::moveTo(const std::string &path, const TsHeldFolder &to, const std::string &name)
{
  const std::string_view rel = tsSysPathBelow(path, path_);
  if (rel.empty())
  {
    errno = ENOENT;
    return false;
  }
  return held_->rename_to(std::string(rel), *to.held_, name);
}

bool TsHeldFolder::makeFolder(const std::string &name)
{
  return held_->make_folder(name, 0777);
}

bool TsHeldFolder::removeAll(const std::function<void(const std::string &, bool, bool)> &told)
{
  bool ok = true;
  for (const std::string &file : files())
  {
    // The delete runs before ok is combined, so one failure does not stop the rest from being
    // tried and told.
    const bool removed = deleteFile(file);
    told(file, false, removed);
    ok = ok && removed;
  }
  // A folder sorts before the paths inside it, so the reverse order removes the deepest first.
  for (auto it = folders().rbegin(); it != folders().rend(); ++it)
  {
    // Only an empty folder goes, so a file that could not be deleted above makes its folder, and
    // each listed folder around it, fail too.
    const bool removed = removeFolder(*it);
    told(*it, true, removed);
    ok = ok && removed;
  }
  return ok;
}
