// The launcher folder that `cmake --install` lays out, at a path with blanks: it holds what a publisher
// ships, each file where the programs look for it, and the launcher started from it shows the app page
// through the installed page extension and starts the installed self-updater.
#include "hovlanFixture.h"

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// Whether some process of the system has the file mapped: a loaded library of that path.
bool mapped_by_some_process(const std::string &path)
{
  DIR *proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent *e = readdir(proc))
  {
    const std::string name = e->d_name;
    if (!found && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      found = test_files::read_file("/proc/" + name + "/maps").find(" " + path + "\n") != std::string::npos;
  }
  closedir(proc);
  return found;
}
} // namespace

TEST_F(HovlanTest, installedFolderAtAPathWithBlanksStartsAndShowsTheAppPage)
{
  const std::string folder = temp_.file("Vornak Games/The Launcher");
  ASSERT_TRUE(installBuild(folder));
  EXPECT_EQ(test_files::files_below(folder),
            (std::vector<std::string>{"hovlan", "pageext/libvnpageext.so", "scapp.zip", "tresk", "vnagent",
                                      "vnagent-tray.png", "vnagent.png"}));
  for (const char *program : {"hovlan", "tresk", "vnagent"})
    EXPECT_EQ(access((folder + "/" + program).c_str(), X_OK), 0) << program;

  // The self-updater's service: the launcher is current.
  TestHttpServer updates(TestCa::shared());
  ASSERT_TRUE(updates.ok());
  updates.handle("/launcher/version.php",
                 [](const TestHttpRequest &request)
                 {
                   const auto ver = request.params.find("ver");
                   return TestHttpReply{.body = ver == request.params.end() ? "" : ver->second};
                 });
  const std::string program = folder + "/hovlan";
  auto launcher = start(program, {},
                        {"VORNAK_LAUNCHER_UPDATE_HOST=127.0.0.1:" + std::to_string(updates.port()),
                         "VORNAK_LAUNCHER_UPDATE_CA_BUNDLE=" + TestCa::shared().caFile()});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The app page's start-up script has called the launcher's natives: the page set and the extension
  // work, and the extension loaded is the installed one.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  EXPECT_TRUE(mapped_by_some_process(folder + "/pageext/libvnpageext.so"));
  // The window takes its title from the page's <title>, which comes from the web process on its own.
  EXPECT_TRUE(
      testWaitFor(kTestWaitMs, [&]
                  { return xprop(window, "_NET_WM_NAME").find("\"Vornak Launcher\"") != std::string::npos; }))
      << xprop(window, "_NET_WM_NAME");

  // The page started the tresk beside the launcher, which asked for the launcher's version.
  ASSERT_TRUE(testWaitFor(20000, [&] { return !updates.requests("/launcher/version.php").empty(); }));
  const TestHttpRequest asked = updates.requests("/launcher/version.php")[0];
  const auto appId = asked.params.find("app_id");
  ASSERT_NE(appId, asked.params.end());
  EXPECT_EQ(appId->second, "hovlan");
  EXPECT_TRUE(
      testWaitFor(kTestWaitMs, [&]
                  { return selfUpdaterLogs(folder).find("No new version available") != std::string::npos; }))
      << selfUpdaterLogs(folder);
  EXPECT_TRUE(screenshotPainted("hovlan-installed-folder"));

  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0);
  // The self-updater writes pravel.failed up to its end, which comes after the line above.
  EXPECT_EQ(waitEnded(folder + "/tresk"), "");
  EXPECT_FALSE(fs::exists(folder + "/pravel.failed")) << "the self-updater failed";
}
