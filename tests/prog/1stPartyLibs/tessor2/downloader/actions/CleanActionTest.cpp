// The uninstall and purify actions on fixture folders: what goes, what stays, what cannot be removed,
// and symbolic links planted in the game folder.
#include "actionsFixture.h"

#include "support/deleteSwap.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsInstanceLock.h"

#include <unistd.h>

namespace
{
// Paths below the folder, relative to it, files and folders alike (a folder ends with '/', a link is
// named as itself), as the disk spells them.
Names listing(const std::string &folder)
{
  Names out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    out.push_back(e.path().lexically_relative(folder).string() +
                  (e.is_directory() && !e.is_symlink() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class CleanActionTest : public ActionTest
{
protected:
  // A game with a file outside packs, a file of an enabled pack, a file of a pack that is not
  // enabled, and an archive with two entries, one of them in a sub-folder.
  void makeFixture()
  {
    const std::string zip =
        zipBytes(games.file("scratch.zip"), {{"readme.txt", "text\n"}, {"docs/manual.txt", "manual\n"}});
    makeInstalledGame({{"bin/main.bin", "main", 1000},
                       {"hq/tex.dat", "hq", 1000},
                       {"lo/tex.dat", "lo", 1000},
                       {"data.zip", zip, 1000}},
                      {{"pack_hq", {"hq/*"}}, {"pack_lo", {"lo/*"}}, {"bin", {"data.zip"}}});
    writeAt(folder + "/readme.txt", "text\n");
    writeAt(folder + "/docs/manual.txt", "manual\n");
  }
};

TEST_F(CleanActionTest, uninstallEmptiesTheFolderPacksNotEnabledAndArchiveEntriesIncluded)
{
  makeFixture();
  writeAt(folder + "/bin/player.cfg", "user data"); // not the game's: it stays, and so does bin
  TsdProject &project = open(folder, list);
  project.enablePack("hq");
  runToEnd([&] { project.startUninstall(); }, "uninstall done");
  EXPECT_EQ(listing(folder), (Names{"bin/", "bin/player.cfg", "game.tsp"}));
  EXPECT_TRUE(log.contains("Removed file " + folder + "/lo/tex.dat"));
  EXPECT_TRUE(log.contains("Removed file " + folder + "/docs/manual.txt"));
  EXPECT_TRUE(log.contains("Couldn't remove folder " + folder + "/bin"));

  // Again on the emptied folder: nothing to remove, and still done.
  log.clear();
  runToEnd([&] { project.startUninstall(); }, "uninstall done");
  EXPECT_FALSE(log.anyContains("Removed file"));
}

TEST_F(CleanActionTest, aFileThatCannotBeDeletedKeepsItsFoldersAndIsReported)
{
  makeFixture();
  // unlink refuses a folder standing where the manifest expects a file.
  tsDeleteFile(folder + "/hq/tex.dat");
  std::filesystem::create_directories(folder + "/hq/tex.dat/x");
  TsdProject &project = open(folder, list);
  runToEnd([&] { project.startUninstall(); }, "check done");
  EXPECT_EQ(list.list(), (Names{"hq/tex.dat"}));
  EXPECT_TRUE(log.contains("Couldn't remove file " + folder + "/hq/tex.dat"));
  EXPECT_TRUE(log.contains("Couldn't remove folder " + folder + "/hq"));
  EXPECT_TRUE(tsIsFolder(folder + "/hq/tex.dat/x"));
  EXPECT_FALSE(tsPathExists(folder + "/bin"));
}

TEST_F(CleanActionTest, symbolicLinksInTheGameFolderNeverLeadOutOfIt)
{
  makeFixture();
  const std::string outside = games.file("outside");
  writeAt(outside + "/tex.dat", "precious");
  writeAt(outside + "/main.bin", "precious");
  writeAt(outside + "/lone.txt", "precious");
  // A pack folder replaced by a link to the outside folder, a listed file replaced by a link to an
  // outside file, and an unlisted link.
  tsRemoveTree(folder + "/hq", false);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/hq").c_str()), 0);
  tsDeleteFile(folder + "/bin/main.bin");
  ASSERT_EQ(symlink((outside + "/main.bin").c_str(), (folder + "/bin/main.bin").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/lone.txt").c_str(), (folder + "/lone.lnk").c_str()), 0);

  TsdProject &project = open(folder, list);
  project.enablePack("hq");
  runToEnd([&] { project.startUninstall(); }, "check done");
  EXPECT_EQ(list.list(), (Names{"hq/tex.dat"}));
  EXPECT_EQ(listing(outside), (Names{"lone.txt", "main.bin", "tex.dat"}));
  EXPECT_FALSE(tsPathExists(folder + "/bin/main.bin")) << "the link itself goes";

  // The link at the pack folder the selection wants stays, as a path of the game; the uninstall took
  // the game's other files, so the purify says the game is not whole rather than done.
  runToEnd([&] { project.startPurify(nullptr, 0); }, "error 0");
  EXPECT_FALSE(list.has("purify done"));
  EXPECT_TRUE(log.contains("File " + folder + "/bin/main.bin of the game is missing after the purify"));
  EXPECT_EQ(listing(outside), (Names{"lone.txt", "main.bin", "tex.dat"}));
  EXPECT_EQ(listing(folder), (Names{"game.tsp", "hq"}));
}

TEST_F(CleanActionTest, purifyKeepsExactlyTheSelectionTheManifestsAndTheKeepList)
{
  makeFixture();
  const std::string requests = folder + "/requests";
  writeAt(requests + "/hq.rq2", "");
  writeAt(requests + "/hq.ver", "1.2.3");
  writeAt(requests + "/notes.txt", "");
  writeAt(folder + "/game_old.tsp", "old");
  writeAt(folder + "/game.tsp.resume", "r");
  writeAt(folder + "/game.tsp.update", "u");
  writeAt(folder + "/saves/slot1.sav", "keep me");
  writeAt(folder + "/saves/deep/empty/junk.tmp", "junk");
  writeAt(folder + "/BIN/MAIN.BIN.bak", "junk");
  tsRemoveTree(folder + "/hq", false);
  writeAt(folder + "/Hq/Tex.dat", "hq"); // the manifest's hq/tex.dat, spelled otherwise
  std::filesystem::create_directories(folder + "/empty/deeper");
  const std::string outsideKeep = games.file("elsewhere.txt");

  TsdProject &project = open(folder, list);
  project.setPackRequestFolder(requests.c_str());
  project.enablePack("hq");
  const char *keep[] = {"saves/slot1.sav", nullptr, outsideKeep.c_str()};
  // The lock of the job that runs the purify (InstanceLock::acquireFolder) stays too.
  writeAt(folder + "/" + kTsFolderLockFile, "");
  runToEnd([&] { project.startPurify(keep, 3); }, "purify done");
  EXPECT_EQ(listing(folder), (Names{std::string(kTsFolderLockFile), "BIN/", "Hq/", "Hq/Tex.dat", "bin/",
                                    "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp",
                                    "game_old.tsp", "readme.txt", "requests/", "requests/hq.rq2",
                                    "requests/hq.ver", "saves/", "saves/slot1.sav"}));
}

// A game folder that is also the launcher's folder (the publisher's layout): the purify keeps what the
// installed launcher is made of and what its programs wrote there, however many files its folders
// hold, and still deletes the game's leftovers, also those that only look like the launcher's (another
// letter case, a deeper folder, a longer name). Without the launcher's program or pages in the folder
// the same names are leftovers like any other. Before, the purify deleted the launcher with them.
struct LauncherFolderCase
{
  const char *name;
  Names marks; // what tells the launcher's folder
  bool launcher;
};

void PrintTo(const LauncherFolderCase &c, std::ostream *os)
{
  *os << c.name;
}

class LauncherFolderPurifyTest : public CleanActionTest, public ::testing::WithParamInterface<LauncherFolderCase>
{
};

TEST_P(LauncherFolderPurifyTest, keepsTheLaunchersOwnFilesAndDeletesTheGamesLeftovers)
{
  const Names launcherFiles = {".launcher_log/", ".launcher_log/2025-03-01_18-30-00_42.txt", ".pravel_logs/",
                               ".pravel_logs/2025-03-01.txt", "launcher_restart.rq", "package.blk", "pageext/",
                               "pageext/libvnpageext.so", "pravel.failed", "settings.blk",
                               "settings.blk.tmpA1b2C3", "settings.blk.unreadable-2025-03-01_18-30-00", "tresk",
                               "update/", "update/bak/", "update/latest/", "update/latest.zip", "vnagent",
                               "vnagent-tray.png", "vnagent.png"};
  const Names leftovers = {"Settings.blk", "bin/settings.blk", "hovlan.old", "pageext2/x.so", "update.zip"};
  const LauncherFolderCase &c = GetParam();
  makeFixture();
  for (const std::string &rel : c.marks) writeAt(folder + "/" + rel, "launcher");
  for (const std::string &rel : launcherFiles)
  {
    if (rel.ends_with('/'))
      std::filesystem::create_directories(folder + "/" + rel);
    else
      writeAt(folder + "/" + rel, rel);
  }
  for (const std::string &rel : leftovers) writeAt(folder + "/" + rel, "junk");
  TsdProject &project = open(folder, list);
  runToEnd([&] { project.startPurify(nullptr, 0); }, "purify done");
  Names expected = {"bin/", "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp", "readme.txt"};
  if (c.launcher)
  {
    expected.insert(expected.end(), c.marks.begin(), c.marks.end());
    expected.insert(expected.end(), launcherFiles.begin(), launcherFiles.end());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(folder), expected);
  EXPECT_EQ(log.contains("The game folder holds the launcher: its files are kept"), c.launcher);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, LauncherFolderPurifyTest,
    ::testing::Values(LauncherFolderCase{"programAndPages", {"hovlan", "scapp.zip"}, true},
                      LauncherFolderCase{"pagesAloneOfALauncherItsUpdateRenamed", {"scapp.zip"}, true},
                      LauncherFolderCase{"programAlone", {"hovlan"}, true},
                      LauncherFolderCase{"neither", {}, false}),
    [](const ::testing::TestParamInfo<LauncherFolderCase> &param) { return std::string(param.param.name); });

// The player's own links at the game's paths: a folder or a file of the game moved elsewhere (inside the
// game folder, behind a chain of links, or to another disk) and linked back. The purify keeps each link
// that stands at a path the game wants (a wanted file, a folder on the way to one, an archive's entry, a
// pack request) and what the game reaches through it inside the game folder, while strays beside those
// files go; it lists no link and deletes nothing through one. Links at no path of the game (one to a
// file outside, one at the folder of a pack that is not enabled) are strays, removed as links. Before,
// the purify deleted every such link and, inside the game folder, the files behind it, and still
// reported done.
struct PlayerLinks
{
  const char *name;
  std::vector<std::pair<std::string, std::string>> moves; // from, to (below the game folder; "O/": outside)
  std::vector<std::pair<std::string, std::string>> links; // at (below the game folder), target as written
  Names strays;                                           // files put there, below the game folder
  Names after;                                            // the game folder's listing after the purify
};

void PrintTo(const PlayerLinks &c, std::ostream *os)
{
  *os << c.name;
}

class PlayerLinksPurifyTest : public CleanActionTest, public ::testing::WithParamInterface<PlayerLinks>
{
};

TEST_P(PlayerLinksPurifyTest, keepsTheLinksAtTheGamesPathsAndWhatTheGameReachesThroughThem)
{
  const PlayerLinks &c = GetParam();
  makeFixture();
  const std::string outside = games.file("outside");
  const auto place = [&](const std::string &rel)
  { return rel.starts_with("O/") ? outside + rel.substr(1) : folder + "/" + rel; };
  writeAt(folder + "/requests/hq.rq2", "");
  writeAt(outside + "/lone.txt", "precious");
  writeAt(outside + "/lo/tex.dat", "precious");
  tsRemoveTree(folder + "/lo", false);
  ASSERT_EQ(symlink((outside + "/lo").c_str(), (folder + "/lo").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/lone.txt").c_str(), (folder + "/lone.lnk").c_str()), 0);
  for (const auto &[from, to] : c.moves)
  {
    std::filesystem::create_directories(std::filesystem::path(place(to)).parent_path());
    std::filesystem::rename(place(from), place(to));
  }
  for (const auto &[at, target] : c.links)
    ASSERT_EQ(symlink(target.c_str(), (folder + "/" + at).c_str()), 0) << at;
  for (const std::string &stray : c.strays) writeAt(place(stray), "junk");
  const Names outsideBefore = listing(outside);

  TsdProject &project = open(folder, list);
  project.setPackRequestFolder((folder + "/requests").c_str());
  project.enablePack("hq");
  runToEnd([&] { project.startPurify(nullptr, 0); }, "purify done");
  EXPECT_EQ(listing(folder), c.after);
  EXPECT_EQ(listing(outside), outsideBefore);
  EXPECT_EQ(test_files::read_file(outside + "/lo/tex.dat"), "precious");
  for (const auto &[file, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"bin/main.bin", "main"},
                                                        {"hq/tex.dat", "hq"},
                                                        {"readme.txt", "text\n"},
                                                        {"docs/manual.txt", "manual\n"}})
    EXPECT_EQ(test_files::read_file(folder + "/" + file), bytes) << file;
}

INSTANTIATE_TEST_SUITE_P(
    CleanActionTest, PlayerLinksPurifyTest,
    ::testing::Values(
        PlayerLinks{"noLinkOfThePlayers",
                    {},
                    {},
                    {"bin/stray.tmp"},
                    {"bin/", "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp", "hq/",
                     "hq/tex.dat", "readme.txt", "requests/", "requests/hq.rq2"}},
        PlayerLinks{"aFolderMovedBesideItAndLinkedBack",
                    {{"bin", "bin_real"}},
                    {{"bin", "bin_real"}},
                    {"bin_real/stray.tmp"},
                    {"bin", "bin_real/", "bin_real/main.bin", "data.zip", "docs/", "docs/manual.txt",
                     "game.tsp", "hq/", "hq/tex.dat", "readme.txt", "requests/", "requests/hq.rq2"}},
        PlayerLinks{"aFileMovedToAnotherFolderOfTheGameAndLinkedBack",
                    {{"bin/main.bin", "stash/main.bin"}},
                    {{"bin/main.bin", "../stash/main.bin"}},
                    {"stash/stray.tmp"},
                    {"bin/", "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp", "hq/",
                     "hq/tex.dat", "readme.txt", "requests/", "requests/hq.rq2", "stash/", "stash/main.bin"}},
        PlayerLinks{"aFolderBehindAChainOfLinks",
                    {{"hq", "store/real_hq"}},
                    {{"hq", "alias/real_hq"}, {"alias", "store"}},
                    {"store/stray.tmp"},
                    {"alias", "bin/", "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp",
                     "hq", "readme.txt", "requests/", "requests/hq.rq2", "store/", "store/real_hq/",
                     "store/real_hq/tex.dat"}},
        PlayerLinks{"anArchivesFolderAndThePackRequestsBesideThemselves",
                    {{"docs", "docs_real"}, {"requests", "requests_real"}},
                    {{"docs", "docs_real"}, {"requests", "requests_real"}},
                    {"docs_real/stray.tmp", "requests_real/stray.tmp"},
                    {"bin/", "bin/main.bin", "data.zip", "docs", "docs_real/", "docs_real/manual.txt",
                     "game.tsp", "hq/", "hq/tex.dat", "readme.txt", "requests", "requests_real/",
                     "requests_real/hq.rq2"}},
        PlayerLinks{"aPackFolderOnAnotherDisk",
                    {{"hq", "O/disk2/hq"}},
                    {{"hq", "../outside/disk2/hq"}},
                    {"O/disk2/hq/stray.tmp"},
                    {"bin/", "bin/main.bin", "data.zip", "docs/", "docs/manual.txt", "game.tsp", "hq",
                     "readme.txt", "requests/", "requests/hq.rq2"}}),
    [](const ::testing::TestParamInfo<PlayerLinks> &param) { return std::string(param.param.name); });

// A purify ends done only when every file the selection wants is still at its path afterwards (a look,
// not a check of the bytes): a wanted file missing, or at the end of a link that leads nowhere, makes
// it end with an error that names the files, and it deletes its strays all the same. Before, it
// reported done over a game that was no longer whole.
TEST_F(CleanActionTest, aPurifyThatLeavesTheGameIncompleteEndsWithAnError)
{
  makeFixture();
  tsDeleteFile(folder + "/bin/main.bin");
  tsDeleteFile(folder + "/hq/tex.dat");
  ASSERT_EQ(symlink(games.file("nowhere").c_str(), (folder + "/hq/tex.dat").c_str()), 0);
  writeAt(folder + "/stray.tmp", "junk");
  TsdProject &project = open(folder, list);
  project.enablePack("hq");
  runToEnd([&] { project.startPurify(nullptr, 0); }, "error 0");
  EXPECT_FALSE(list.has("purify done"));
  EXPECT_FALSE(list.has("check done"));
  for (const char *missing : {"bin/main.bin", "hq/tex.dat"})
    EXPECT_TRUE(log.contains("File " + folder + "/" + missing + " of the game is missing after the purify"))
        << missing;
  EXPECT_FALSE(log.anyContains("data.zip of the game is missing"));
  EXPECT_FALSE(tsPathExists(folder + "/stray.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/hq/tex.dat"));
}

// Another user swaps a folder of the game for a link to a folder outside after the purify listed the
// game folder: its deletes go below the game folder's descriptor and none reaches through the link.
TEST_F(CleanActionTest, purifyDeletesNothingThroughAFolderSwappedForALinkAfterTheListing)
{
  makeFixture();
  writeAt(folder + "/junk/old.tmp", "junk");
  writeAt(folder + "/junk/deep/older.tmp", "junk");
  const std::string outside = games.file("outside");
  for (const char *f : {"old.tmp", "deep/older.tmp"}) writeAt(outside + "/" + f, "precious");
  TestDeleteSwap swap(vnfs::DeleteMoment::Deleting, folder, folder + "/junk", outside);
  TsdProject &project = open(folder, list);
  runToEnd([&] { project.startPurify(nullptr, 0); }, "check done");
  EXPECT_TRUE(swap.swapped());
  EXPECT_EQ(listing(outside), (Names{"deep/", "deep/older.tmp", "old.tmp"}));
}

TEST_F(CleanActionTest, aKeptFileIsTheOneItsPathNamesBackslashIncluded)
{
  // "saves\\slot.sav" is a file of the game folder itself; "saves/slot.sav" is another file.
  makeFixture();
  writeAt(folder + "/saves\\slot.sav", "keep me");
  writeAt(folder + "/saves/slot.sav", "junk");
  const std::string kept = folder + "/saves\\slot.sav";
  TsdProject &project = open(folder, list);
  const char *keep[] = {kept.c_str()};
  runToEnd([&] { project.startPurify(keep, 1); }, "purify done");
  EXPECT_TRUE(tsPathExists(kept));
  EXPECT_FALSE(tsPathExists(folder + "/saves/slot.sav"));
  EXPECT_FALSE(tsPathExists(folder + "/saves"));
}

// A kept file is the file its path leads to, however the path is spelled: with a doubled '/', a "." or
// a ".." on the way, or through a link to the game folder, and with the game folder itself opened
// through a link. Compared by their bytes with the listing's paths, each of these was a file to clean.
TEST_F(CleanActionTest, aKeptFileIsKeptHoweverItsPathIsSpelled)
{
  makeFixture();
  const std::string link = games.file("link");
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  struct Case
  {
    const char *name;
    bool openedThroughLink;
    std::string kept;
  };
  const Case cases[] = {
      {"a doubled separator", false, folder + "/saves//keep.txt"},
      {"a dot", false, folder + "/saves/./keep.txt"},
      {"up and down again", false, folder + "/../Game/saves/keep.txt"},
      {"a doubled separator after the game folder", false, folder + "//saves/keep.txt"},
      {"through a link to the game folder", false, link + "/saves/keep.txt"},
      {"the game folder opened through a link", true, folder + "/saves/keep.txt"},
  };
  size_t done = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    log.clear();
    writeAt(folder + "/saves/keep.txt", "my save");
    writeAt(folder + "/saves/junk.tmp", "junk");
    TsdProject &project = open(c.openedThroughLink ? link : folder, list);
    const char *keep[] = {c.kept.c_str()};
    project.startPurify(keep, 1);
    ++done;
    ASSERT_TRUE(waitFor([&]
                        {
                          const auto r = list.reports();
                          return size_t(std::count(r.begin(), r.end(), "purify done")) == done;
                        }))
        << joinedLog();
    EXPECT_EQ(test_files::read_file(folder + "/saves/keep.txt"), "my save");
    EXPECT_FALSE(tsPathExists(folder + "/saves/junk.tmp"));
    EXPECT_FALSE(log.anyContains("Folder to clean: " + (c.openedThroughLink ? link : folder) + "/saves"));
  }
}

// The folder entries of an archive made by zip -r ("docs/", "saves/" for an empty folder): the purify
// keeps those folders, empty ones too, and the uninstall removes them once they are empty.
TEST_F(CleanActionTest, foldersOfAnArchiveAreKeptByThePurifyAndGoWithTheUninstall)
{
  const std::string src = games.file("zipsrc");
  writeAt(src + "/docs/guide.txt", "the guide\n");
  std::filesystem::create_directories(src + "/saves");
  ASSERT_EQ(testRunProgram({"/bin/sh", "-c", "cd '" + src + "' && zip -q -X -r '" + games.file("made.zip") + "' docs saves"}),
            0);
  std::vector<uint8_t> zipped;
  ASSERT_TRUE(tsReadFile(games.file("made.zip"), zipped));
  makeInstalledGame({{"data.zip", std::string(zipped.begin(), zipped.end()), 1000}}, {{"bin", {"data.zip"}}});
  writeAt(folder + "/docs/guide.txt", "the guide\n");
  std::filesystem::create_directories(folder + "/saves");
  writeAt(folder + "/junk/old.tmp", "junk");

  TsdProject &project = open(folder, list);
  runToEnd([&] { project.startPurify(nullptr, 0); }, "purify done");
  EXPECT_EQ(listing(folder), (Names{"data.zip", "docs/", "docs/guide.txt", "game.tsp", "saves/"}));

  runToEnd([&] { project.startUninstall(); }, "uninstall done");
  EXPECT_EQ(listing(folder), (Names{"game.tsp"}));
}

TEST_F(CleanActionTest, theRootAndTheHomeFolderAreRefused)
{
  // A project whose game folder is the home folder: HOME points at a fixture, which keeps its files.
  const std::string home = games.file("home");
  writeAt(home + "/game.tsp", TspBuilder().format(2).file({"a.bin"}, 1, sha1Of('a')).bytes());
  writeAt(home + "/diary.txt", "mine");
  const char *oldHome = getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  TsdProject &project = open(home, list);
  // The refusal is an error that says why (TSD_ERROR_UNKNOWN), not a file left behind.
  runToEnd([&] { project.startPurify(nullptr, 0); }, "error 0");
  EXPECT_TRUE(log.contains("Refusing to remove files from " + home + ": " + home + " is the home folder"));
  runToEnd([&] { project.startUninstall(); }, "error 0");
  EXPECT_FALSE(list.has("check done"));
  EXPECT_TRUE(tsPathExists(home + "/diary.txt"));
  loader.reset();
  if (oldHome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}
} // namespace
