// The target registry: which target files become targets, which are deleted or kept, and what a rescan
// keeps of the targets it knew.
#include "agentTestFixture.h"

#include "agent/agentApp.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include "support/testProcess.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
class AgentTargetsTest : public AgentAppFixture
{
protected:
  std::string writeTarget(const std::string &name, const std::string &text)
  {
    EXPECT_TRUE(tsCreateFolderTree(targetsFolder()));
    const std::string file = targetsFolder() + "/" + name;
    EXPECT_TRUE(tsWriteTextFile(file, text));
    return file;
  }
  // A 16-pixel PNG beside the launcher, which becomes the target's icon.
  static void addIcon(const std::string &folder)
  {
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(p, 0xff0000ff);
    EXPECT_TRUE(gdk_pixbuf_save(p, (launcher(folder) + ".png").c_str(), "png", nullptr, nullptr));
    g_object_unref(p);
  }
};

TEST_F(AgentTargetsTest, eachBrokenTargetFileIsDeletedOrKeptWithItsLine)
{
  const std::string game = addGame("game", "galeward");
  const std::string gone = dir_ / "games/gone";
  struct Case
  {
    const char *name;
    std::string text;
    bool kept;
    std::string line; // the file's path follows where the line ends in "%s"
  } cases[] = {
      {"binary.blk", std::string("\0\0SB\x05\0\0\0\0blk", 12), true, "Couldn't load DataBlock "},
      {"unparsable.blk", "folder:t=\"" + game + "\"\nproject{", true, "Couldn't load DataBlock "},
      // One line of 49 KB: the log gets a short excerpt of it.
      {"long.blk", "project:t=\"" + std::string(49000, 'x') + "\n", true, "Couldn't load DataBlock "},
      {"nofolder.blk", "project:t=\"x\"", false, "Bad \"folder\" record in target "},
      {"gonefolder.blk", "folder:t=\"" + gone + "\"\nproject:t=\"x\"", false,
       "Folder " + gone + " doesn't exist in target "},
      {"noproject.blk", "folder:t=\"" + game + "\"\nexecute:t=\"" + launcher(game) + "\"", false,
       "\"project\" record lost in target "},
      {"noexecute.blk", "folder:t=\"" + game + "\"\nproject:t=\"x\"", false,
       "\"execute\" record lost in target "},
      {"nolauncher.blk", "folder:t=\"" + game + "\"\nproject:t=\"x\"\nexecute:t=\"" + game + "/missing\"",
       false, "Launcher " + game + "/missing doesn't exist in target "},
  };
  for (const Case &c : cases) writeTarget(c.name, c.text);

  AgentApp app;
  for (int rescan = 0; rescan < 3; rescan++)
  {
    log_.clear();
    app.rescanTargets();
    for (const Case &c : cases)
    {
      const std::string file = targetsFolder() + "/" + c.name;
      // The deleted ones are gone by the second rescan; the kept ones are told about again only once
      // they changed (unparsable.blk before the third).
      const bool told = rescan == 0 || (rescan == 2 && std::string(c.name) == "unparsable.blk");
      EXPECT_EQ(log_.contains(c.line + file), told) << c.name << " rescan " << rescan;
      EXPECT_EQ(tsPathExists(file), c.kept) << c.name;
    }
    EXPECT_LT(log_.text().size(), 4096u) << "rescan " << rescan;
    if (rescan == 1) writeTarget("unparsable.blk", "folder:t=\"" + game + "\"\nproject{\n");
  }
  // Only the game's own target file became a target.
  const AgentTargetMap targets = app.targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets.begin()->first, game);
  EXPECT_EQ(targets.begin()->second.project, "galeward");
}

TEST_F(AgentTargetsTest, entriesThatAreNoRegularFilesAreLoggedOnceAndLeft)
{
  const std::string game = addGame("game", "galeward");
  const std::string folder = targetsFolder();
  // Named as target files: a FIFO nobody writes to (opening it would wait for good), a socket and a
  // link to a device.
  ASSERT_EQ(mkfifo((folder + "/fifo.blk").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (folder + "/socket.blk").copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.blk").c_str()), 0);
  const std::vector<std::string> odd = {folder + "/fifo.blk", folder + "/socket.blk", folder + "/zero.blk"};

  // In a child with a time limit: a rescan that hangs fails the test instead of holding it.
  const int code = testRunInChild(
      [&]
      {
        AgentApp app;
        for (int rescan = 0; rescan < 3; rescan++)
        {
          log_.clear();
          app.rescanTargets();
          for (const std::string &file : odd)
          {
            // Told at the first rescan, and again once a new FIFO took the old one's place.
            const bool told = rescan == 0 || (rescan == 2 && file == odd[0]);
            if (log_.contains("Target " + file + " is not a regular file: skipped") != told)
              return 10 + rescan;
            struct stat st;
            if (lstat(file.c_str(), &st) != 0) return 20 + rescan; // left as it was
          }
          const AgentTargetMap targets = app.targets();
          if (targets.size() != 1 || targets.begin()->first != game) return 30 + rescan;
          if (rescan == 1 && (unlink(odd[0].c_str()) != 0 || mkfifo(odd[0].c_str(), 0600) != 0)) return 40;
        }
        return 0;
      },
      20000);
  EXPECT_EQ(code, 0);
  close(sock);
}

TEST_F(AgentTargetsTest, foldersThatDifferOnlyInLetterCaseAreTwoTargets)
{
  // Two folders whose names differ only in letter case are two folders here, each with its own file.
  const std::string lower = addGame("game", "first");
  const std::string upper = addGame("GAME", "second");
  ASSERT_NE(targetFile(lower), targetFile(upper));
  AgentApp app;
  app.rescanTargets();
  const AgentTargetMap targets = app.targets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets.at(lower).project, "first");
  EXPECT_EQ(targets.at(lower).execute, launcher(lower));
  EXPECT_EQ(targets.at(upper).project, "second");
  EXPECT_EQ(targets.at(upper).execute, launcher(upper));
}

TEST_F(AgentTargetsTest, aFolderWithABackslashIsItsOwnTargetWhetherOrNotTheSlashSpellingExists)
{
  // '\\' is a character of the folder's name: "Back\\Slash" is neither "Back/Slash" (missing here) nor
  // "Back2\\Slash2" taken for "Back2/Slash2" (which exists, without a launcher).
  const std::string game = addGame("Back\\Slash", "galeward");
  const std::string second = addGame("Back2\\Slash2", "nebulon");
  ASSERT_TRUE(tsCreateFolderTree(dir_ / "games/Back2/Slash2"));
  AgentApp app;
  app.rescanTargets();
  const AgentTargetMap targets = app.targets();
  ASSERT_EQ(targets.size(), 2u) << log_.text();
  EXPECT_EQ(targets.at(game).execute, launcher(game));
  EXPECT_EQ(targets.at(second).execute, launcher(second));
  EXPECT_TRUE(tsPathExists(targetFile(game)));
  EXPECT_TRUE(tsPathExists(targetFile(second)));
  EXPECT_TRUE(log_.contains("Target folder " + game));
}

TEST_F(AgentTargetsTest, theFilesATargetIncludesCountTowardItsSize)
{
  // A target file of a few lines may include other files, but what it reads in all stays within the
  // size of a target file (64 KiB): a rescan never parses megabytes on the UI thread.
  const std::string game = addGame("game", "galeward");
  const std::string file = targetFile(game);
  std::string own;
  ASSERT_TRUE(tsAgentTargetText(game, "galeward", launcher(game), "", "", own));
  own += "include \"extra.inc\"\n";
  ASSERT_TRUE(tsWriteTextFile(file, own));
  auto padding = [](size_t bytes)
  {
    std::string text;
    for (int i = 0; text.size() < bytes; i++)
      text += "pad" + std::to_string(i) + ":i=" + std::to_string(i) + "\n";
    return text;
  };
  struct Case
  {
    const char *what;
    size_t includeBytes;
    bool target;
  };
  const Case cases[] = {
      {"an include that fits beside the file", 60 * 1024 - own.size(), true},
      {"an include that takes the whole over 64 KiB", 64 * 1024 - own.size() + 64, false},
      {"an include of a megabyte", 1 << 20, false},
  };
  for (const Case &c : cases)
  {
    ASSERT_TRUE(tsWriteTextFile(targetsFolder() + "/extra.inc", padding(c.includeBytes)));
    AgentApp app;
    app.rescanTargets();
    EXPECT_EQ(app.targets().count(game), c.target ? 1u : 0u) << c.what;
    EXPECT_TRUE(tsPathExists(file)) << c.what; // an unreadable target file is kept
  }
}

TEST_F(AgentTargetsTest, aRescanKeepsWhatItKnewOfAnUnchangedTarget)
{
  const std::string game = addGame("game", "galeward", "", "-x");
  addIcon(game);
  const std::string file = targetFile(game);
  const int64_t time = tsGetFileTime(file) - 100;
  ASSERT_TRUE(tsSetFileTime(file, time));
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick(); // the check request: the target is checked
  ASSERT_TRUE(session().waitIdle());
  const AgentTarget before = app.targets().at(game);
  ASSERT_TRUE(before.checked);
  ASSERT_NE(before.lastCheck, 0);
  ASSERT_NE(before.icon, nullptr);

  struct Case
  {
    const char *what;
    std::string params, bg; // the file's new values
    bool touch;             // the file keeps a new time
    bool keeps;             // checked and icon kept, nothing logged
  } cases[] = {
      {"unchanged", "-x", "-background", false, true},
      {"bg_parameter edited, time put back", "-x", "-quiet", false, true},
      {"touched", "-x", "-quiet", true, false},
      {"params edited", "-y", "-quiet", false, false},
  };
  for (const Case &c : cases)
  {
    std::string text;
    ASSERT_TRUE(tsAgentTargetText(game, "galeward", launcher(game), "", c.params, text));
    ASSERT_TRUE(tsWriteTextFile(file, text.replace(text.find("-background"), 11, c.bg)));
    if (!c.touch)
    {
      ASSERT_TRUE(tsSetFileTime(file, time));
    }
    const AgentTarget old = app.targets().at(game);
    log_.clear();
    app.rescanTargets();
    const AgentTarget now = app.targets().at(game);
    EXPECT_EQ(now.bg_parameter, c.bg) << c.what;
    EXPECT_EQ(now.lastCheck, before.lastCheck) << c.what;
    EXPECT_EQ(now.checked, c.keeps && old.checked) << c.what;
    EXPECT_EQ(now.icon == old.icon, c.keeps) << c.what;
    EXPECT_NE(now.icon, nullptr) << c.what;
    EXPECT_EQ(log_.contains("Target folder " + game), !c.keeps) << c.what;
    if (!c.keeps)
    {
      EXPECT_TRUE(log_.contains("Project galeward. Run \"" + launcher(game) + "\" " + c.params + " " + c.bg +
                                " for update"))
          << c.what;
    }
  }
}

TEST_F(AgentTargetsTest, noTargetLeftRemovesTheAutostartEntry)
{
  const std::string entry = dir_ / "config/autostart/Vornak.Net Agent.desktop";
  ASSERT_TRUE(tsCreateFolderTree(dir_ / "config/autostart"));
  ASSERT_TRUE(tsWriteTextFile(entry, "[Desktop Entry]\nExec=vnagent\n"));
  const std::string game = addGame("game", "galeward");
  AgentApp app;
  app.rescanTargets();
  EXPECT_TRUE(tsPathExists(entry));
  ASSERT_TRUE(tsDeleteFile(launcher(game)));
  app.rescanTargets();
  EXPECT_TRUE(app.targets().empty());
  EXPECT_FALSE(tsPathExists(targetFile(game)));
  EXPECT_FALSE(tsPathExists(entry));
}

TEST_F(AgentTargetsTest, theLogNamesTagAndParamsWhenSet)
{
  struct Case
  {
    const char *tag, *params, *line;
  } cases[] = {
      {"", "", "Project p. Run \"%s\" -background for update"},
      {"", "-a b", "Project p. Run \"%s\" -a b -background for update"},
      {"hq", "", "Project p hq. Run \"%s\" -background for update"},
      {"hq", "-a b", "Project p hq. Run \"%s\" -a b -background for update"},
  };
  for (const Case &c : cases)
  {
    AgentTarget t;
    t.project = "p";
    t.tag = c.tag;
    t.params = c.params;
    t.execute = "/games/g/launcher";
    t.bg_parameter = "-background";
    log_.clear();
    AgentApp::logTarget("/games/g", t);
    std::string line = c.line;
    line.replace(line.find("%s"), 2, t.execute);
    EXPECT_TRUE(log_.contains("Target folder /games/g")) << c.line;
    EXPECT_TRUE(log_.contains(line)) << line;
  }
}
} // namespace
