// The post-install steps: package.blk, the launcher path, the launcher's desktop entries, and the
// removal of obsolete files.
#include "pravel/updatingJob.h"

#include "pravelTestSupport.h"

#include "support/deleteSwap.h"
#include "support/testFiles.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <sys/stat.h>

using pravel::state;

namespace
{
// Runs the steps of a post-install job directly on the test's thread, against a temporary launcher
// folder and a temporary home folder, so that the user's own desktop entries are never touched.
class PostInstallTest : public PravelTest
{
protected:
  PostInstallTest()
  {
    // The constructor body runs after all members are built, so HOME and the XDG variables are
    // already replaced when the job sets up its paths.
    job_.initPaths();
    state().execPath = "hovlan";
  }

  // Creates the folders on the way, so tests can name files at any depth. The path is relative to
  // the launcher folder and may lead out of it through "..".
  void write(const std::string &rel, const std::string &data)
  {
    ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(file(rel))));
    test_files::write_file(file(rel), data);
  }

  // Must stand before homeEnv_, whose initialiser takes its path: members are built in the order
  // they are declared and destroyed in reverse.
  TestTempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.path().c_str()};
  // With both XDG variables unset, the standard defaults below HOME apply, .local/share and
  // .config, and that is where the tests put their files.
  ScopedEnv dataEnv_{"XDG_DATA_HOME", nullptr};
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", nullptr};
  pravel::PostInstallJob job_{"Post install job", PRAVEL_JOB_POST_INSTALL_RUNNING};
};

// A desktop entry that starts program.
std::string entry_for(const std::string &program)
{
  // Only Exec is a command line, so only there is a path with a space put in quotes; TryExec and
  // Icon take it bare. The second group has an Exec of its own, which shows whether a fix touches
  // more than the launcher's group.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vornak Launcher\n"
         "Actions=Other;\n"
         "TryExec=" +
         program +
         "\n"
         "Exec=" +
         (program.find(' ') == std::string::npos ? program : "\"" + program + "\"") +
         " -background %U\n"
         "Icon=" +
         program +
         "\n"
         "\n"
         "[Desktop Action Other]\n"
         "Name=Other\n"
         "Exec=/usr/bin/true\n";
}

bool validates(const std::string &path)
{
  // The validator exits with 0 for a well-formed entry.
  return testRunProgram({"desktop-file-validate", path}) == 0;
}
} // namespace

TEST_F(PostInstallTest, packageDescriptionNamesTheLauncherAndIsDeleted)
{
  // The description mixes plain and awkward input: a path with a backslash, a number among the
  // executables, an optional executable that is not there, and a mask with blanks and a tab around
  // it. None of these may make the job fail.
  write("package.blk", "gui_app_path:t=\"bin\\hovlan2\"\n"
                       "executables{\n  a:t=\"bin/hovlan2\"\n  b:i=3\n}\n"
                       "optional_executables{ c:t=\"bin/missing\" }\n"
                       "remove{ r:t=\"  old.dll\t\" }\n");
  write("bin/hovlan2", "new");
  ::chmod(file("bin/hovlan2").c_str(), 0644);
  write("old.dll", "old");

  EXPECT_TRUE(job_.postInstall());
  EXPECT_EQ(job_.status.load(), PRAVEL_JOB_UPDATED);
  // The backslash is turned into a slash, as the path has to work on Linux.
  EXPECT_EQ(state().execPath, "bin/hovlan2");
  struct stat st;
  ASSERT_EQ(::stat(file("bin/hovlan2").c_str(), &st), 0);
  // 0644 can be read by owner, group and others, so each of them gets the execute bit: 0644 | 0111
  // = 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "executables get the execute bits where they are readable";
  EXPECT_FALSE(tsPathExists(file("old.dll")));
  EXPECT_FALSE(tsPathExists(file("package.blk")));
  EXPECT_TRUE(log_.contains("New gui app executable name from package description: bin\\hovlan2"));
  // Parameters are counted from 0, so number 1 is the integer b.
  EXPECT_TRUE(log_.contains("Warning: parameter 1 of block executables is not a string, skipped"));
  EXPECT_TRUE(log_.contains("Path mask staged for deletion: old.dll"));
  EXPECT_TRUE(log_.contains("Update complete."));
}

TEST_F(PostInstallTest, launcherPathThatLeavesTheFolderIsRefused)
{
  // A step up, an absolute path, a drive letter, and a path that only leaves on the way:
  // "a/../../b" goes into a, back to the folder and then above it.
  for (const char *path : {"../hovlan", "/usr/bin/xterm", "C:/x", "a/../../b"})
  {
    SCOPED_TRACE(path);
    write("package.blk", std::string("gui_app_path:t=\"") + path + "\"\n");
    job_.postInstall();
    // The launcher known before stays in force when the new name is refused.
    EXPECT_EQ(state().execPath, "hovlan");
  }
}

TEST_F(PostInstallTest, missingDescriptionStillRemovesTheArchiveMasks)
{
  write("old.dll", "old");
  write("keep.dll", "keep");
  // These masks do not come from package.blk, which is not there in this test, so they must still
  // be applied. The missing description is logged and counted, yet the job ends as updated.
  job_.deletionMasks = {"old.dll"};
  EXPECT_TRUE(job_.postInstall());
  EXPECT_EQ(job_.status.load(), PRAVEL_JOB_UPDATED);
  EXPECT_FALSE(tsPathExists(file("old.dll")));
  EXPECT_TRUE(tsPathExists(file("keep.dll")));
  EXPECT_TRUE(log_.contains("Failed to load package config datablock from file: " + file("package.blk")));
  EXPECT_EQ(counters(), std::vector<std::string>{"error_load_package_config"});
}

TEST_F(PostInstallTest, masksDeleteOnlyWhatTheyNameInsideTheLauncherFolder)
{
  // Each row gives the masks, the paths that must be gone and those that must still be there. The
  // second list matters as much as the first, since a mask that takes too much destroys a user's
  // files.
  struct Case
  {
    std::vector<std::string> masks;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  } cases[] = {
      // A folder and '*' takes every file and folder below it, not the folder itself.
      {{"data\\*"}, {"data/a.txt", "data/sub/b.txt", "data/sub"}, {"data", "x.log", "logs/y.log"}},
      // An extension mask matches file names in every folder.
      {{"*.log"}, {"x.log", "logs/y.log"}, {"data/a.txt", "logs"}},
      // A folder name removes its files and the folder once it is empty.
      {{"logs"}, {"logs/y.log", "logs"}, {"x.log", "data/a.txt"}},
      // A folder loses every file below it, but stays while it holds a sub-folder.
      {{"data"}, {"data/a.txt", "data/sub/b.txt"}, {"data", "data/sub"}},
      // '?' is one character, case is ignored.
      {{"X.?OG"}, {"x.log"}, {"logs/y.log"}},
      // Names that would lead outside are refused.
      {{"../outside.txt", "/etc/*", "..\\*"}, {}, {"x.log", "data/a.txt", "../outside.txt"}},
      {{"nothing-like-it"}, {}, {"x.log", "data/a.txt", "logs/y.log"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.masks.front());
    // Every case starts from the same set of files, because the case before it has deleted some of
    // them.
    tsRemoveTree(folder_.path(), true);
    // The last file lies beside the launcher folder, as the target of the masks that try to lead
    // outside. Each file holds its own name as its text.
    for (const char *f : {"x.log", "logs/y.log", "data/a.txt", "data/sub/b.txt", "../outside.txt"})
      write(f, f);
    // One job serves all cases, so the masks of the previous case are cleared from both places
    // they can come from.
    job_.deletionMasks.clear();
    job_.packageConfig.reset();
    DataBlock *remove = job_.packageConfig.addBlock("remove");
    for (const std::string &m : c.masks) remove->addStr("r", m.c_str());

    job_.removeObsoleteFiles();
    for (const std::string &g : c.gone) EXPECT_FALSE(tsPathExists(file(g))) << g;
    for (const std::string &k : c.kept) EXPECT_TRUE(tsPathExists(file(k))) << k;
  }
  // The log is not cleared between the cases, so these lines may stem from any of them: the first
  // from the mask "data", where the sub-folder keeps the folder from being removed.
  EXPECT_TRUE(log_.contains("Couldn't remove obsolete folder " + file("data")));
  EXPECT_TRUE(log_.anyContains("deletion mask ../outside.txt leads outside the launcher folder"));
  ::unlink(file("../outside.txt").c_str());
}

// A folder a mask names is emptied only where the folder guard allows it: a launcher folder that holds
// the home folder keeps it whole.
TEST_F(PostInstallTest, anObsoleteFolderTheGuardRefusesKeepsItsFiles)
{
  write("profile/diary.txt", "mine");
  write("old/a.txt", "a");
  // Moves HOME into the launcher folder for this test, in place of the fixture's own home folder.
  ScopedEnv profile("HOME", file("profile").c_str());
  DataBlock *remove = job_.packageConfig.addBlock("remove");
  remove->addStr("r", "profile");
  remove->addStr("r", "old");

  // One refused folder makes the whole result false, but the remaining masks are still worked
  // through: "old" is gone below.
  EXPECT_FALSE(job_.removeObsoleteFiles());
  EXPECT_EQ(test_files::read_file(file("profile/diary.txt")), "mine");
  EXPECT_TRUE(log_.contains("Couldn't remove obsolete folder " + file("profile") + ": " + file("profile") +
                            " is the home folder"));
  EXPECT_FALSE(tsPathExists(file("old")));
}

// Another user swaps a folder of the launcher folder for a link to a folder outside between the guard's
// answer and the deletes (after the answer about an obsolete folder, or after the listing at the first
// delete): nothing is deleted through the link. The outside folder holds the names the deletes would
// reach through it.
TEST_F(PostInstallTest, obsoleteFilesAreNeverDeletedThroughAFolderSwappedForALink)
{
  struct Case
  {
    const char *name;
    const char *mask;
    vnfs::DeleteMoment moment;
    const char *held;    // the held folder whose moment it is, below the launcher folder ("": itself)
    const char *swapped; // below the launcher folder
  } cases[] = {
      {"the obsolete folder, once the guard allowed it", "data", vnfs::DeleteMoment::Allowed, "data", "data"},
      {"a folder in the obsolete folder, at its first delete", "data", vnfs::DeleteMoment::Deleting, "data",
       "data/sub"},
      {"a folder of obsolete files, at the first delete", "*.txt", vnfs::DeleteMoment::Deleting, "", "data/sub"},
  };
  TestTempDir outside;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    tsRemoveTree(folder_.path(), true);
    for (const char *f : {"data/a.txt", "data/sub/b.txt"}) write(f, "x");
    // Covers each way through a link. With "data" swapped, its a.txt and sub/b.txt would lead to
    // outside/a.txt and outside/sub/b.txt; with "data/sub" swapped, its b.txt would lead to
    // outside/b.txt.
    const char *const outsideNames[] = {"a.txt", "b.txt", "sub/b.txt"};
    ASSERT_TRUE(tsCreateFolderTree(outside / "sub"));
    for (const char *f : outsideNames) test_files::write_file(outside / f, "keep");
    job_.deletionMasks.clear();
    job_.packageConfig.reset();
    job_.packageConfig.addBlock("remove")->addStr("r", c.mask);
    const std::string held = *c.held ? file(c.held) : folder_.path();
    // Set up after the files are written and just before the deletes, so that only the job's own
    // work can set off the swap.
    TestDeleteSwap swap(c.moment, held, file(c.swapped), outside.path());
    job_.removeObsoleteFiles();
    // Without the swap the outside files would survive in any case and the checks below would
    // prove nothing.
    ASSERT_TRUE(swap.swapped());
    for (const char *f : outsideNames) EXPECT_EQ(test_files::read_file(outside / f), "keep") << f;
    ::unlink(file(c.swapped).c_str());
  }
}

TEST_F(PostInstallTest, brokenDesktopEntriesArePointedAtTheNewLauncher)
{
  // A path inside the launcher folder at which no file exists: the entry belongs to this
  // installation but is broken.
  const std::string old = file("old launcher");
  const std::string menuEntry = home_.file(".local/share/applications/Vornak/Launcher.desktop");
  const std::string desktopEntry = home_.file("Desktop/Vornak.desktop");
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(menuEntry)));
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(desktopEntry)));
  test_files::write_file(menuEntry, entry_for(old));
  test_files::write_file(desktopEntry, entry_for(old));
  ASSERT_TRUE(validates(menuEntry));
  // The description names the entries in Windows style. "Vornak\Launcher.lnk" stands for
  // Vornak/Launcher.desktop in the menu folder, and "Vornak.lnk" for Vornak.desktop on the
  // desktop.
  write("package.blk", "gui_app_path:t=\"bin/hovlan 2\"\n"
                       "shortcut_rel_path:t=\"Vornak\\Launcher.lnk\"\n"
                       "desktop_shortcut_rel_path:t=\"Vornak.lnk\"\n");

  job_.postInstall();
  // Compares the whole text, so everything but the launcher's path must be kept, including the
  // second group and the switches after the program. The new path holds a space, so Exec must be
  // quoted again.
  const std::string fixed = entry_for(file("bin/hovlan 2"));
  EXPECT_EQ(test_files::read_file(menuEntry), fixed);
  EXPECT_EQ(test_files::read_file(desktopEntry), fixed);
  EXPECT_TRUE(validates(menuEntry));
  // Counted once for each entry, here the one in the menu and the one on the desktop.
  EXPECT_EQ(counters(), (std::vector<std::string>{"found_broken_shortcut", "found_broken_shortcut"}));
}

TEST_F(PostInstallTest, desktopEntriesOfOtherInstallationsAndGoodOnesAreLeftAlone)
{
  const std::string entry = home_.file(".local/share/applications/Launcher.desktop");
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(entry)));
  std::string upper = folder_.path();
  // Index 0 is the slash, so index 1 is the first letter of the path.
  upper[1] = char(toupper(upper[1])); // "/Tmp/...": the folder spelt in other letter case
  // An entry a user pointed through ".." at a launcher beside this folder names another installation
  // too, however its text begins.
  for (const std::string &program : {std::string("/opt/other/hovlan"), upper + "/old",
                                     file("../other/hovlan"), file("bin/../../other/hovlan"), file("hovlan")})
  {
    // The last program is the right launcher and needs no fix; the others lie outside this folder.
    // For example, "bin/../../other/hovlan" goes down one step and up two, which ends beside the
    // launcher folder.
    SCOPED_TRACE(program);
    test_files::write_file(entry, entry_for(program));
    job_.fixShortcut("Launcher.lnk", false);
    EXPECT_EQ(test_files::read_file(entry), entry_for(program));
  }
  EXPECT_TRUE(log_.contains("The shortcut is fine, no need to fix it."));
  EXPECT_TRUE(log_.contains("Shortcut is targeted to another directory. Perhaps it is a different "
                            "installation. Will do nothing with it."));

  // The flag chooses the place: true looks on the desktop, false in the applications menu. A
  // missing entry, a name that climbs out of its folder and an empty name each end with a log
  // line.
  job_.fixShortcut("Missing.lnk", true);
  EXPECT_TRUE(log_.anyContains("Perhaps there is no link to the launcher in user desktop"));
  job_.fixShortcut("../../.bashrc", false);
  EXPECT_TRUE(log_.anyContains("leads outside its folder"));
  job_.fixShortcut("", true);
  EXPECT_TRUE(log_.contains("Warning: Shortcut name for desktop was not provided. Can't fix shortcut."));
}

TEST_F(PostInstallTest, desktopFolderComesFromTheUserDirectories)
{
  ASSERT_TRUE(tsCreateFolderTree(home_.file(".config")));
  // The folder has a name other than the default "Desktop", so the entry can be found only by
  // reading this file and replacing $HOME in it.
  test_files::write_file(home_.file(".config/user-dirs.dirs"),
                         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  const std::string entry = home_.file("Schreibtisch/Launcher.desktop");
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(entry)));
  test_files::write_file(entry, entry_for(file("old")));
  job_.fixShortcut("Launcher.lnk", true);
  EXPECT_EQ(test_files::read_file(entry), entry_for(file("hovlan")));
}

TEST_F(PostInstallTest, anEntryForTheLauncherInOtherLetterCaseIsBrokenAndFixed)
{
  // "HOVLAN" beside "hovlan" is another file: the entry does not start the launcher.
  const std::string entry = home_.file(".local/share/applications/Launcher.desktop");
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(entry)));
  test_files::write_file(entry, entry_for(file("HOVLAN")));
  job_.fixShortcut("Launcher.lnk", false);
  EXPECT_EQ(test_files::read_file(entry), entry_for(file("hovlan")));
}

TEST(PravelPathIsInside, componentsCompareExactly)
{
  // The comparison goes component by component on the text. "/opt/gamer" begins with "/opt/game"
  // but is another folder, while the folder itself counts as inside. Paths with "..", "." or an
  // empty component are refused without being resolved, even "/opt/game/./hovlan", which would
  // stay inside. An empty folder or path is never inside.
  struct Case
  {
    const char *folder, *path;
    bool inside;
  } cases[] = {
      {"/opt/game", "/opt/game/hovlan", true},
      {"/opt/game", "/opt/game", true},
      {"/opt/game", "/opt/gamer/hovlan", false},
      {"/opt/game", "/opt/Game/hovlan", false},
      {"/opt/game", "/opt", false},
      {"/opt/game", "/opt/game/../other/hovlan", false},
      {"/opt/game", "/opt/game/..", false},
      {"/opt/game", "/opt/game/./hovlan", false},
      {"/opt/game", "/opt/game//hovlan", false},
      {"", "/opt", false},
      {"/opt/game", "", false},
  };
  for (const Case &c : cases) EXPECT_EQ(pravel::pravel_path_is_inside(c.folder, c.path), c.inside) << c.path;
}
