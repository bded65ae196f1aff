// Where the launcher takes its web-process extension from: only the folder "pageext" beside the
// program. An installed folder holds no path of the build, and its launcher maps the extension beside
// it and no other.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <filesystem>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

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

TEST_F(HovlanTest, anInstalledFolderHoldsNoBuildPathAndLoadsOnlyTheExtensionBesideTheProgram)
{
  const std::string folder = temp_.file("installed");
  ASSERT_TRUE(installBuild(folder));
  // Without their debug information (which names the folder each source was compiled in, for a
  // debugger), the installed programs and the extension hold no path of the build.
  for (const char *file : {"hovlan", "tresk", "vnagent", "pageext/libvnpageext.so"})
  {
    const std::string stripped = temp_.file("stripped");
    ASSERT_EQ(testRunProgram({"strip", "-g", "-o", stripped, folder + "/" + file}), 0) << file;
    EXPECT_EQ(test_files::read_file(stripped).find(kBuildDir), std::string::npos) << file << " names " << kBuildDir;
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
