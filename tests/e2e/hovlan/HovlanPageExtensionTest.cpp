// Where the launcher takes its web-process extension from: only the folder "pageext" beside the
// program. An installed folder whose extension is missing or unreadable tells the player so (a box, as
// the bootstrap page does for missing app pages) and loads none from anywhere else; an installed folder
// holds no path of the build, and its launcher maps the extension beside it and no other. An extension
// that is there but does not come up in the page's process (empty, cut short, not a module, a module
// that never reports in) is the same damaged installation: the same box, or with "-background" only
// the log, exit code 254 at once or within the bound of its wait, no hang report, and its web process
// started again only a few times. App pages that come up and never ping the launcher's watchdog (their
// script throws at once) are the same damaged installation, found once their first ping is overdue;
// a blank window closed, or a launcher signalled, before its page came ends with 254 too, and its web
// process stuck in the extension goes with it. A folder whose app pages are missing is as damaged, and
// its starts leave the settings file readable by the next.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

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

// The processes of any parent that have the file mapped.
std::vector<pid_t> processes_mapping(const std::string &file)
{
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec))
  {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (test_files::read_file(entry.path() / "maps").find(" " + file + "\n") != std::string::npos)
      pids.push_back(pid_t(std::stoi(name)));
  }
  return pids;
}

// The shown (viewable) top-level windows of the process.
std::vector<unsigned long> shown_windows(pid_t pid)
{
  std::vector<unsigned long> windows;
  FILE *p =
      popen(("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null").c_str(), "r");
  unsigned long w = 0;
  while (p && fscanf(p, "%lu", &w) == 1) windows.push_back(w);
  if (p) pclose(p);
  return windows;
}

// The ways an extension file can be there, readable, and of no use.
enum class Spoiled
{
  Empty,     // no bytes
  Truncated, // the module's first page: its header and the table of its segments, which lie beyond
  Garbage,   // bytes of no module
  Mute,      // a module whose entry point returns without reporting in
  Stuck,     // a module whose entry point never returns
};

const char *spoiled_name(Spoiled s)
{
  switch (s)
  {
  case Spoiled::Empty:
    return "empty";
  case Spoiled::Truncated:
    return "truncated";
  case Spoiled::Garbage:
    return "garbage";
  case Spoiled::Mute:
    return "mute";
  case Spoiled::Stuck:
    return "stuck";
  }
  return "?";
}

// gtest names the case's parameters with it.
[[maybe_unused]] void PrintTo(Spoiled s, std::ostream *out)
{
  *out << spoiled_name(s);
}

void spoil(Spoiled how, const std::string &extension)
{
  const std::string module = test_files::read_file(extension);
  ASSERT_GT(module.size(), 4096u);
  std::string bytes;
  switch (how)
  {
  case Spoiled::Empty:
    break;
  case Spoiled::Truncated:
    bytes = module.substr(0, 4096);
    break;
  case Spoiled::Garbage:
  {
    std::mt19937 random(78);
    for (size_t i = 0; i < 65536; i++) bytes += char(random());
    break;
  }
  case Spoiled::Mute:
    bytes = test_files::read_file(kMutePageExtension);
    break;
  case Spoiled::Stuck:
    bytes = test_files::read_file(kStuckPageExtension);
    break;
  }
  test_files::write_file(extension, bytes);
}

// The crash dumps in the launcher folder's log folder.
std::vector<std::string> dumps_in(const std::string &logFolder)
{
  std::vector<std::string> dumps;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(logFolder, ec))
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
  return dumps;
}

// Launchers of a damaged installation.
class HovlanDamagedTest : public HovlanTest
{
protected:
  // The launcher tells that its files are damaged and ends with 254: with "-background" in its log
  // alone; else in the box, alone (the window has gone first), photographed as <shot>.png and closed
  // with OK. No hang report, crash question or dump comes of it.
  void expectToldDamagedAndEnded(Launched &launcher, const std::string &program, bool background,
                                 const std::string &shot)
  {
    const auto log = [&] { return logOf(program, launcher.pid()); };
    if (background)
    {
      // Nobody started it to watch: no box, the launcher ends.
      EXPECT_EQ(exit_code(launcher.wait(kTestWaitMs)), 254) << log();
      EXPECT_EQ(log().find("os_message_box("), std::string::npos) << log();
    }
    else
    {
      std::vector<unsigned long> windows;
      ASSERT_TRUE(testWaitFor(kTestProgramWaitMs,
                              [&]
                              {
                                windows = shown_windows(launcher.pid());
                                return windows.size() == 1 && xprop(windows[0], "_NET_WM_WINDOW_TYPE")
                                                                      .find("_NET_WM_WINDOW_TYPE_DIALOG") !=
                                                                  std::string::npos;
                              }))
          << windows.size() << " windows\n"
          << log();
      const unsigned long box = windows[0];
      EXPECT_NE(log().find(kMissingFilesBox), std::string::npos) << log();
      ASSERT_TRUE(waitDrawn(box));
      EXPECT_TRUE(screenshot(shot));
      // OK ends the launcher.
      EXPECT_TRUE(pressKeys(box, {"Return"}));
      EXPECT_EQ(exit_code(launcher.wait(kTestWaitMs)), 254) << log();
    }
    const std::string text = log();
    EXPECT_EQ(text.find("Watchdog hasn't been pinged"), std::string::npos) << text;
    EXPECT_EQ(text.find("Crash question"), std::string::npos) << text;
    const std::vector<std::string> dumps = dumps_in(fs::path(program).parent_path() / ".launcher_log");
    EXPECT_TRUE(dumps.empty()) << dumps[0];
  }
};

class HovlanUnusableExtensionTest : public HovlanDamagedTest,
                                    public ::testing::WithParamInterface<std::tuple<Spoiled, bool>>
{
};

// Replaces app.js, the script of the app pages in the archive, by one that throws at once, as a
// damaged scapp.zip would have it: the page comes up, and its script fails before it begins.
void break_app_script(const std::string &scappZip)
{
  static const char script[] = "throw new Error(\"damaged app pages\");\n";
  int error = 0;
  zip_t *zip = zip_open(scappZip.c_str(), 0, &error);
  ASSERT_NE(zip, nullptr) << "zip error " << error;
  zip_source_t *source = zip_source_buffer(zip, script, sizeof script - 1, 0);
  if (zip_file_add(zip, "app.js", source, ZIP_FL_OVERWRITE) < 0)
  {
    zip_source_free(source);
    zip_discard(zip);
    FAIL() << "cannot replace app.js in " << scappZip;
  }
  ASSERT_EQ(zip_close(zip), 0) << scappZip;
}

class HovlanNeverPingingPageTest : public HovlanDamagedTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(HovlanUnusableExtensionTest, theLauncherSaysItsFilesAreDamagedAndEndsWithoutAHangReport)
{
  const auto [how, background] = GetParam();
  const std::string program = installLauncher("app");
  const std::string extension = temp_.file("app/pageext/libvnpageext.so");
  spoil(how, extension);
  // The wait for an extension that never reports in, a minute by default, shortened to 20 s.
  auto launcher =
      start(program, background ? std::vector<std::string>{"-background"} : std::vector<std::string>{},
            {"VORNAK_TEST_PAGE_EXTENSION_WAIT_MS=20000"});
  const auto log = [&] { return logOf(program, launcher->pid()); };

  // Found out at once, or within the 20 s the page's process may take to report in; the watchdog,
  // which does not count before the page first pings it, files no hang report meanwhile.
  ASSERT_TRUE(waitLog(program, launcher->pid(), "The page extension " + extension + " did not come up",
                      kTestProgramWaitMs))
      << log();
  expectToldDamagedAndEnded(*launcher, program, background,
                            std::string("hovlan-page-extension-") + spoiled_name(how));
  const std::string text = log();
  // A web process that dies loading the extension is started again twice at most.
  size_t crashes = 0;
  for (size_t at = 0; (at = text.find("The page's web process crashed", at)) != std::string::npos; at++)
    crashes++;
  EXPECT_LE(crashes, 3u) << text;
  if (how == Spoiled::Truncated)
  {
    EXPECT_GE(crashes, 1u) << text;
  }
  // No web process stuck in the module outlives the launcher.
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return processes_mapping(extension).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(EachKind, HovlanUnusableExtensionTest,
                         ::testing::Combine(::testing::Values(Spoiled::Empty, Spoiled::Truncated,
                                                              Spoiled::Garbage, Spoiled::Mute,
                                                              Spoiled::Stuck),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Spoiled, bool>> &param)
                         {
                           return std::string(spoiled_name(std::get<0>(param.param))) +
                                  (std::get<1>(param.param) ? "Background" : "Window");
                         });

TEST_P(HovlanNeverPingingPageTest, theLauncherSaysItsFilesAreDamagedAndEndsWithoutAHangReport)
{
  const bool background = GetParam();
  const std::string program = installLauncher("app");
  break_app_script(temp_.file("app/scapp.zip"));
  // The page's first ping is awaited 8 s once the page is up (a minute by default), past the
  // watchdog's limit, here 5 s: the watchdog files no hang report for a page that never came.
  auto launcher =
      start(program, background ? std::vector<std::string>{"-background"} : std::vector<std::string>{},
            {"VORNAK_TEST_PAGE_EXTENSION_WAIT_MS=8000", "VORNAK_TEST_WATCHDOG_MS=5000"});
  const auto log = [&] { return logOf(program, launcher->pid()); };
  // The app pages came up (the extension is fine) and their script threw.
  ASSERT_TRUE(waitLog(program, launcher->pid(), "Error: damaged app pages", kTestProgramWaitMs)) << log();
  ASSERT_TRUE(waitLog(program, launcher->pid(),
                      "The launcher's page has not pinged the watchdog within 8 s of coming up", 90000))
      << log();
  expectToldDamagedAndEnded(*launcher, program, background, "hovlan-page-never-pinged");
  EXPECT_NE(log().find("The launcher ends without its page: exit code 254"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(WindowAndBackground, HovlanNeverPingingPageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param)
                         { return std::string(param.param ? "Background" : "Window"); });

// A launcher folder without its app pages (so without the settings' defaults): every start ends with
// 254, and its exit saves a configuration without a value, which the next start reads as such; no
// start moves a settings file aside that a launcher wrote, the agent's background starts included, and
// once the app pages are back the page tells of none.
TEST_F(HovlanDamagedTest, startsWithoutTheAppPagesLeaveNoSettingsFileAside)
{
  const std::string program = installLauncher("app");
  const std::string folder = temp_.file("app");
  ASSERT_TRUE(fs::remove(folder + "/scapp.zip"));
  const auto setAside = [&]
  {
    std::string names;
    for (const auto &e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("settings.blk.unreadable-", 0) == 0) names += e.path().string() + "\n";
    return names;
  };
  for (const bool background : {false, true, true, false, true})
  {
    SCOPED_TRACE(background ? "-background" : "window");
    // The page's first ping is awaited 2 s once the bootstrap page is up (a minute by default); a
    // loaded machine may not even bring the page's process up in as long, which ends it the same way.
    // Either way the launcher ends through its shutdown, whose save is what this test is about.
    auto launcher = start(program, background ? std::vector<std::string>{"-background"} : std::vector<std::string>{},
                          {"VORNAK_TEST_PAGE_EXTENSION_WAIT_MS=2000"});
    ASSERT_TRUE(testWaitFor(90000,
                            [&]
                            {
                              const std::string log = logOf(program, launcher->pid());
                              return log.find("has not pinged the watchdog within 2 s") != std::string::npos ||
                                     log.find("did not come up") != std::string::npos;
                            }))
        << logOf(program, launcher->pid());
    expectToldDamagedAndEnded(*launcher, program, background, "hovlan-no-app-pages");
    const std::string log = logOf(program, launcher->pid());
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << log;
    EXPECT_EQ(setAside(), "");
  }

  installProbedPages(folder);
  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page tells of the settings file before it asks for the download; the probe logs its first
  // view after that.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  PageView shown;
  ASSERT_TRUE(waitViews(program, launcher->pid(), [](const std::vector<PageView> &views) { return !views.empty(); },
                        shown))
      << logOf(program, launcher->pid());
  for (const PageView &view : pageViews(program, launcher->pid())) EXPECT_EQ(view.notice, "") << view.describe();
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-app-pages-back"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  EXPECT_EQ(setAside(), "");
}

TEST_F(HovlanTest, aBlankWindowEndedBeforeItsPageCameTakesItsStuckWebProcessAlong)
{
  // The extension never returns from its entry point: the window stays blank, its page never comes.
  // The player closes it, or a logout's SIGTERM comes, long before the minute the launcher would wait.
  for (const bool signal : {false, true})
  {
    const std::string name = signal ? "signalled" : "closed";
    SCOPED_TRACE(name);
    const std::string program = installLauncher(name);
    const std::string extension = temp_.file(name + "/pageext/libvnpageext.so");
    spoil(Spoiled::Stuck, extension);
    auto launcher = start(program);
    const auto log = [&] { return logOf(program, launcher->pid()); };
    const unsigned long window = waitWindow(launcher->pid());
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return !processes_mapping(extension).empty(); }))
        << "no web process loaded the extension\n"
        << log();
    if (signal)
      ASSERT_EQ(kill(launcher->pid(), SIGTERM), 0);
    else
      closeWindow(window);
    // It ends as the close makes it end, at once and without a box, but not with 0: it ran nothing.
    EXPECT_EQ(exit_code(launcher->wait(kTestWaitMs)), 254) << log();
    const std::string text = log();
    EXPECT_NE(text.find("The page's web process has not reported in: ending it with the window"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("os_message_box("), std::string::npos) << text;
    // Ended with the window. Left alone, it would stay until WebKit's own limit aborts it, some 10 s
    // after the launcher's end.
    EXPECT_TRUE(testWaitFor(5000, [&] { return processes_mapping(extension).empty(); }))
        << "a web process of the launcher outlived it";
  }
}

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
    // Nor a source by a way out of the build folder's generated sources: with the build folder
    // elsewhere, that way leads through the checkout's path.
    EXPECT_EQ(bytes.find("vn_unity/.."), std::string::npos) << file << " names a source through vn_unity/..";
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
