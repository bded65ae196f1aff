// An installed launcher folder (the publisher's layout) that is also the game's folder: removing what
// the game does not account for, by `updater -c` and by a launcher run with clear on, leaves the
// launcher's own files, and the launcher starts again.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace game_folder_purify_test
{
namespace fs = std::filesystem;

// The launcher's settings: the services' project, no DHT nor uTP.
const char *const SETTINGS = "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// Writes the file, its missing folders made.
void write_below(const std::string &path, const std::string &data)
{
  fs::create_directories(fs::path(path).parent_path());
  test_files::write_file(path, data);
}

// The names of the first list that the second lacks.
std::string missing(const std::vector<std::string> &wanted, const std::vector<std::string> &present)
{
  std::string out;
  for (const std::string &name : wanted)
    if (!std::binary_search(present.begin(), present.end(), name)) out += name + "\n";
  return out;
}

// The process's working folder for the object's life: a program started meanwhile inherits it.
class WorkingFolder
{
public:
  explicit WorkingFolder(const std::string &folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(old_); }

private:
  fs::path old_;
};

TEST_F(HovlanTest, purifyInAnInstalledLauncherFolderLeavesTheLauncherWhichStartsAgain)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string folder = services.gameFolder();
  ASSERT_TRUE(installBuild(folder));
  const std::vector<std::string> installed = test_files::files_below(folder);
  const std::string program = folder + "/hovlan";
  // What the launcher, its self-updater and a settings file kept aside left there before.
  for (const char *rel : {".launcher_log/2025-03-01_18-30-00_7.txt", ".pravel_logs/2025-03-01_18-30-01.txt",
                          "settings.blk.unreadable-2025-03-01_18-30-00", "update/failed_version"})
    write_below(folder + "/" + rel, "earlier run\n");
  test_files::write_file(services.file("settings.blk"), SETTINGS);
  UpdaterRun install(services,
                     {"-p", "game", "-f", folder, "-pp", "127.0.0.1:" + std::to_string(services.peerPort())});
  ASSERT_EQ(install.wait(), 0) << install.output();
  const std::vector<std::string> before = test_files::files_below(folder);

  // updater -c: the file no one accounts for goes, the launcher's stay.
  test_files::write_file(services.file("alien.txt"), "not the game's");
  UpdaterRun purify(services, {"-p", "game", "-f", folder, "-c"});
  ASSERT_EQ(purify.wait(), 0) << purify.output();
  EXPECT_FALSE(fs::exists(services.file("alien.txt"))) << purify.output();
  EXPECT_EQ(missing(before, test_files::files_below(folder)), "") << purify.output();
  std::string why;
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;

  // The launcher run with clear on in its working folder's updater.blk: its download job purifies the
  // folder it runs from, its own log being written included.
  test_files::write_file(services.file("alien.txt"), "not the game's");
  const std::string work = temp_.file("work");
  write_below(work + "/updater.blk", "clear:b=yes\n");
  std::unique_ptr<Launched> launcher;
  {
    WorkingFolder in(work);
    launcher = start(program, {"-dontrunpravel"}, services.environment());
  }
  unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(waitLog(program, launcher->pid(), "The game folder holds the launcher: its files are kept"))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return !fs::exists(services.file("alien.txt")); }))
      << logOf(program, launcher->pid());
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
  const std::string purifyLog = logOf(program, launcher->pid());
  EXPECT_NE(purifyLog.find("Config loaded: " + work + "/updater.blk"), std::string::npos) << purifyLog;
  EXPECT_EQ(missing(before, test_files::files_below(folder)), "") << purifyLog;
  EXPECT_EQ(missing(installed, test_files::files_below(folder)), "") << purifyLog;
  EXPECT_EQ(logFiles(program).size(), 2u) << purifyLog;
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;

  // The launcher starts again: its window and its page, whose start-up script asks for the download.
  launcher = start(program, {"-dontrunpravel"}, services.environment());
  window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  EXPECT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
}
} // namespace game_folder_purify_test
