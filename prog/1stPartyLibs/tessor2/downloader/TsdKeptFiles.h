// The files a clean-up of a game folder keeps, known by their identity (device and inode) as well as by
// their paths. The listing of a game folder never follows a symbolic link: a link the player put at a
// folder of the game (the folder moved beside it or to another disk and linked back) is listed as an
// entry of its own, and the game's files that lie behind it inside the game folder are listed under the
// paths they really have. Known by identity, the link stays as the game's path and what the game
// reaches through it stays as the game's files, however the listing names them. The purify and the
// clean-up of unlisted files ask it.
//
//   TsdKeptFiles kept(gameFolder);
//   for (const std::string &path : wantedPaths) kept.add(path);
//   for (const std::string &listed : game.files())
//     if (!wanted.count(listed) && !kept.keeps(listed)) game.deleteFile(listed);
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <utility>

class TsdKeptFiles
{
public:
  // For the game folder as the listings name it.
  explicit TsdKeptFiles(std::string gameFolder);

  // Keeps the entry at path, a full path however it is spelled ('.', '..', through a link): the entry
  // itself (a symbolic link as the link). Where path lies below the game folder and a symbolic link
  // stands on its way below the folder or at its end, also every link the path leads through (those
  // met inside the targets of others too) and the entry it reaches in the end. Links are only looked
  // at and read, never listed or entered. A path that leads nowhere keeps what it met on its way.
  // Costs an lstat per path and per folder met the first time, and one per name of a path that leads
  // through a link.
  void add(const std::string &path);

  // Whether the entry at path (a link as the link) is one that add() kept.
  bool keeps(const std::string &path) const;

private:
  void keep(const struct stat &st);
  // Whether a folder on the way to below (the path below the game folder) is a link or lies behind one.
  bool linkOnTheWay(std::string_view below);
  // Resolves the path below the game folder as the system would, keeping every link it meets and the
  // entry it reaches in the end.
  void follow(std::string_view below);

  using Id = std::pair<dev_t, ino_t>;
  std::string folder_;
  std::string realFolder_; // the game folder's real form, once a path needs it
  std::set<Id> ids_;
  // Folders below the game folder met on the way of an earlier path: whether a link lies on the way to
  // them, themselves included.
  std::unordered_map<std::string, bool> linkedFolders_;
};
