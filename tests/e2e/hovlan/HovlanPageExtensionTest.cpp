// Where the launcher takes its web-process extension from: only the folder "pageext" beside the
// program. An installed folder whose extension is missing or unreadable tells the player so (a box, as
// the bootstrap page does for missing app pages) and loads none from anywhere else; an installed folder
// holds no path of the build, and its launcher maps the extension beside it and no other.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

const std::string kMissingFilesBox =
    "os_message_box(Could not load essential files. Reinstall application if the "
    "problem persists., The Launcher, ";

// The files named libvnpageext.so that the launcher's child processes (its web and network
// processes) have mapped.
std::set<std::string> mapped_extensions(pid_t launcher)
{
  std::set<std::string> paths;
  for (pid_t child : testChildProcesses(launcher, "WebKit"))
  {
    std::istringstream maps(test_files::read_file("/proc/" + std::to_string(child) + "/maps"));
    for (std::string line; std::getline(maps, line);)
    {
      const size_t path = line.find('/');
      if (path != std::string::npos && line.ends_with("/libvnpageext.so")) paths.insert(line.substr(path));
    }
  }
  return paths;
}

std::string joined(const std::set<std::string> &paths)
{
  std::string text;
  for (const std::string &p : paths) text += p + "\n";
  return text;
}
} // namespace

TEST_F(HovlanTest, withoutAReadableExtensionBesideItTheLauncherSaysSoAndLoadsNone)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as a player who cannot read a file";
  // The folders belong to root, as a system-wide installation; the launcher runs as the player (nobody),
  // who can read them but not write its log there: the log lines are read from its output.
  chmod(temp_.path().c_str(), 0755);
  const std::string own = temp_.file("player");
  for (const char *sub : {"", "/runtime", "/home"})
  {
    mkdir((own + sub).c_str(), 0700);
    ASSERT_EQ(chown((own + sub).c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> playerEnv{"XDG_RUNTIME_DIR=" + own + "/runtime", "HOME=" + own + "/home",
                                           "XDG_DATA_HOME=" + own + "/home/.local/share",
                                           "XDG_CONFIG_HOME=" + own + "/home/.config",
                                           "XDG_CACHE_HOME=" + own + "/home/.cache"};

  struct Case
  {
    const char *name;
    std::function<void(const std::string &extension)> spoil;
    bool background; // started by the agent: nobody to show a box to
  };
  const auto removeFolder = [](const std::string &extension)
  { fs::remove_all(fs::path(extension).parent_path()); };
  const Case cases[] = {
      {"missing", removeFolder, false},
      {"unreadable", [](const std::string &extension) { ASSERT_EQ(chmod(extension.c_str(), 0600), 0); },
       false},
      // Its loader would wait for a writer for good.
      {"fifo",
       [](const std::string &extension)
       {
         ASSERT_EQ(unlink(extension.c_str()), 0);
         ASSERT_EQ(mkfifo(extension.c_str(), 0644), 0);
       },
       false},
      {"missing-background", removeFolder, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string program = installLauncher(c.name);
    const std::string extension = temp_.file(std::string(c.name) + "/pageext/libvnpageext.so");
    c.spoil(extension);
    const std::string output = temp_.file(std::string(c.name) + ".out");
    Launched launcher(program,
                      c.background ? std::vector<std::string>{"-background"} : std::vector<std::string>{},
                      output, playerEnv, true);
    const auto said = [&]
    { return test_files::read_file(output).find(kMissingFilesBox) != std::string::npos; };
    // Until the launcher has told of it, ended, or a web process of its has mapped an extension from
    // wherever it took one.
    testWaitFor(kTestProgramWaitMs,
                [&] { return said() || !launcher.running() || !mapped_extensions(launcher.pid()).empty(); });
    EXPECT_EQ(joined(mapped_extensions(launcher.pid())), "") << "an extension was loaded from elsewhere";
    const std::string text = test_files::read_file(output);
    EXPECT_NE(text.find("Couldn't create the launcher window: The page extension " + extension +
                        " is missing or unreadable"),
              std::string::npos)
        << text;

    if (c.background)
    {
      // Nothing waits for a player: the launcher ends at once, without a box.
      EXPECT_EQ(exit_code(launcher.wait(kTestWaitMs)), 254) << text;
      EXPECT_EQ(test_files::read_file(output).find("os_message_box("), std::string::npos) << text;
      continue;
    }
    ASSERT_TRUE(said()) << text;
    unsigned long box = 0;
    EXPECT_TRUE(testWaitFor(kTestWaitMs,
                            [&]
                            {
                              box = windowOf(launcher.pid());
                              return box &&
                                     xprop(box, "_NET_WM_NAME").find("\"The Launcher\"") != std::string::npos;
                            }))
        << (box ? xprop(box, "_NET_WM_NAME") : "no window");
    if (std::string(c.name) == "missing")
    {
      EXPECT_TRUE(screenshot("hovlan-page-extension-missing"));
    }
    // The box waits for the player; closing it ends the launcher, which made no window.
    EXPECT_TRUE(launcher.running());
    if (box) closeWindow(box);
    EXPECT_EQ(exit_code(launcher.wait(kTestWaitMs)), 254) << test_files::read_file(output);
  }
}

TEST_F(HovlanTest, anInstalledFolderHoldsNoBuildPathAndLoadsOnlyTheExtensionBesideTheProgram)
{
  const std::string folder = temp_.file("installed");
  ASSERT_TRUE(installBuild(folder));
  // The installed programs and the extension, debug information included, hold no path of the
  // build or of the checkout it was built from.
  for (const char *file : {"hovlan", "tresk", "vnagent", "pageext/libvnpageext.so"})
  {
    const std::string bytes = test_files::read_file(folder + "/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    for (const char *path : {kBuildDir, kSourceDir})
      EXPECT_EQ(bytes.find(path), std::string::npos) << file << " names " << path;
  }
  // The self-updater and the agent stay out of this run, which looks at the page alone.
  fs::remove(folder + "/tresk");
  fs::remove(folder + "/vnagent");

  const std::string program = folder + "/hovlan";
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The app page's start-up script has called the launcher's natives: the extension works.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  EXPECT_EQ(joined(mapped_extensions(launcher->pid())), folder + "/pageext/libvnpageext.so\n");
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0);
}
