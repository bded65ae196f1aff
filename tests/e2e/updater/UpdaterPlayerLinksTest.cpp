// A purify of an installed game around the player's own links: a folder of the game moved elsewhere
// (inside the game folder or out of it) and linked back, and a folder of saves that is a link to a
// folder outside. The purify keeps the links and what the game's files reach through them, and touches
// nothing outside the game folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "updaterServices.h"

namespace player_links_test
{
namespace fs = std::filesystem;

// Every entry below the folder (links as links, never followed) with what tells it: mode and owner, a
// link's target, a file's modification time and a hash of its bytes (a pack's megabytes are not worth
// printing). The status file, content/game.blk, is left out: every run writes it where the game's
// content lies, another disk included.
std::map<std::string, std::string> snapshot(const std::string &folder)
{
  std::map<std::string, std::string> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder))
  {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode))
      what += "-> " + fs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode))
      what += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
              std::to_string(std::hash<std::string>()(test_files::read_file(e.path())));
    const std::string rel = fs::relative(e.path(), folder).string();
    if (rel != "content/game.blk") out[rel] = what;
  }
  return out;
}

// Gives the whole tree below path, path included, to the user (links themselves, not what they name).
void giveTo(const std::string &path, uid_t user)
{
  ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
  if (fs::is_symlink(path) || !fs::is_directory(path)) return;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0) << e.path();
}

// One arrangement of the player's: what is moved where and linked back, and the files the purify must
// keep (-cc). G is the game folder, O a folder outside it.
struct Arrangement
{
  const char *name;
  std::vector<std::pair<std::string, std::string>> moves; // from (below G), to (below G or O: "G/..", "O/..")
  std::vector<std::pair<std::string, std::string>>
      links;                     // at (below G), target as written ("G/", "O/" expanded)
  std::vector<std::string> keep; // -cc entries
};

std::string expanded(const std::string &text, const std::string &game, const std::string &outside)
{
  if (text.starts_with("G/")) return game + text.substr(1);
  if (text.starts_with("O/")) return outside + text.substr(1);
  return text;
}

// After `updater -c` every file of the game is readable at its path with its bytes, the player's links
// are still links, a kept save is at the path named, strays inside the game folder are gone (a stray
// link without what it names) and nothing outside the game folder changed. Run by root on root's game
// folder and, as root, on a game folder that belongs to the player (the links and the folder outside
// too). Before, the purify deleted the links at the game's folders ("File to clean: .../content") and,
// for content moved inside the game folder, every pack file behind them, and still ended 0.
TEST(UpdaterPlayerLinksTest, aPurifyKeepsThePlayersLinksAtTheGamesPathsAndWhatTheyLeadTo)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::string game = s.gameFolder(), outside = s.dir().file("disk2"),
                    pristine = s.dir().file("pristine");
  {
    UpdaterRun install(s, {"-p", "game", "-f", game, "-pp", "127.0.0.1:" + std::to_string(s.peerPort())});
    ASSERT_EQ(install.wait(), 0) << install.output();
  }
  // cp -a keeps the files' times, which the fast check compares with the manifest's.
  ASSERT_EQ(testRunProgram({"cp", "-a", game, pristine}), 0);

  const Arrangement arrangements[] = {
      {"content moved beside it in the game folder and linked back",
       {{"G/content", "G/content_real"}},
       {{"content", "content_real"}},
       {}},
      {"bin moved to another disk and linked back", {{"G/bin", "O/bin"}}, {{"bin", "O/bin"}}, {}},
      {"content moved to another disk and linked back",
       {{"G/content", "O/content"}},
       {{"content", "O/content"}},
       {}},
      {"saves a link to a folder outside holding a kept save", {}, {{"saves", "O/saves"}}, {"saves/a.sav"}},
  };
  struct Owner
  {
    const char *name;
    uid_t user; // of the game folder, its links and the folder outside
  };
  std::vector<Owner> owners = {{"root's own folder", ::geteuid()}};
  if (::geteuid() == 0) owners.push_back({"the player's folder", 65534});

  for (const Owner &owner : owners)
    for (const Arrangement &a : arrangements)
    {
      SCOPED_TRACE(std::string(a.name) + ", " + owner.name);
      fs::remove_all(game);
      fs::remove_all(outside);
      ASSERT_EQ(testRunProgram({"cp", "-a", pristine, game}), 0);
      fs::create_directories(outside + "/saves");
      test_files::write_file(outside + "/saves/a.sav", "the player's save");
      test_files::write_file(outside + "/victim.txt", "not the game's");
      for (const auto &[from, to] : a.moves)
        fs::rename(expanded(from, game, outside), expanded(to, game, outside));
      for (const auto &[at, target] : a.links)
        fs::create_symlink(expanded(target, game, outside), game + "/" + at);
      // Strays: a file of the game folder, one beside the game's files wherever they lie now, and a link
      // at no path of the game.
      test_files::write_file(game + "/stray.txt", "junk");
      test_files::write_file(game + "/content/stray.bin", "junk");
      fs::create_symlink(outside + "/victim.txt", game + "/stray.lnk");
      if (owner.user != ::geteuid())
      {
        giveTo(game, owner.user);
        giveTo(outside, owner.user);
      }
      // What lies outside the game folder, with the game's files moved there counted in as they are.
      const std::map<std::string, std::string> before = snapshot(outside);
      const bool contentInGame =
          fs::canonical(game + "/content").string().starts_with(fs::canonical(game).string() + "/");

      std::vector<std::string> args = {"-p", "game", "-f", game, "-c"};
      for (const std::string &keep : a.keep)
      {
        args.push_back("-cc");
        args.push_back(keep);
      }
      UpdaterRun purify(s, args);
      ASSERT_EQ(purify.wait(), 0) << purify.output();
      EXPECT_NE(purify.out().find("Stage: UPDATER_PURIFYING"), std::string::npos) << purify.output();

      std::string why;
      EXPECT_TRUE(s.gameMatches(1, &why)) << why << "\n" << purify.output();
      for (const auto &[at, target] : a.links) EXPECT_TRUE(fs::is_symlink(game + "/" + at)) << at;
      if (!a.keep.empty())
      {
        EXPECT_EQ(test_files::read_file(game + "/saves/a.sav"), "the player's save");
      }
      for (const char *stray : {"stray.txt", "stray.lnk"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(game + "/" + stray))) << stray;
      // The stray beside the game's content goes where that content lies in the game folder; on the
      // other disk it is the player's and stays, as everything there does.
      EXPECT_EQ(fs::exists(game + "/content/stray.bin"), !contentInGame);
      EXPECT_EQ(snapshot(outside), before);
    }
}
} // namespace player_links_test
