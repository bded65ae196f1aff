// Stopping the programs that run from the game folder.
#include "projectFixture.h"
#include "support/tsLogCapture.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// A copy of sleep started from a given file, with a display in its environment so that it counts as a
// program with windows (asked to close, which ends it). Killed and reaped at the end.
class GameProcess
{
public:
  explicit GameProcess(const std::string &exe)
  {
    std::filesystem::create_directories(std::filesystem::path(exe).parent_path());
    std::filesystem::copy_file("/bin/sleep", exe);
    std::vector<std::string> argvText{exe, "30"}, envText{"DISPLAY=:99"};
    std::vector<char *> argv, envp;
    for (std::string &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~GameProcess()
  {
    if (pid_ > 0 && !reaped_)
    {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int pid() const { return pid_; }
  // True once the process has ended (reaped here).
  bool ended()
  {
    if (reaped_) return true;
    reaped_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
  }
  int signal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  // True once /proc shows the process running its file (after exec).
  bool started() const
  {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec).filename() != "" &&
           !ec;
  }

private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

class ActionProcessesTest : public ProjectTest
{
protected:
  // Runs stopRunningExecutables as the project's action and returns its answer.
  bool stopPrograms(TsdProject &p)
  {
    auto owned = std::make_unique<ScriptedAction>(p, "stop programs");
    std::atomic<int> answer{-1};
    owned->onInit = [](ScriptedAction &) { return true; };
    owned->onRun = [&](ScriptedAction &self) { answer = self.stopRunningExecutables() ? 1 : 0; };
    p.queueAction(std::move(owned));
    EXPECT_TRUE(waitFor([&] { return answer >= 0; }));
    return answer == 1;
  }
};

TEST_F(ActionProcessesTest, programsOfTheGameFolderStopWhileIgnoredOnesKeepRunning)
{
  const std::string folder = makeGame();
  GameProcess game(folder + "/bin/game");
  GameProcess helper(folder + "/tools/helper");
  GameProcess absolute(folder + "/tools/updater");
  // Ignored programs are named as the system names them: "TOOLS" is another folder than "tools", and
  // "my\\tool" one folder, not "my/tool".
  GameProcess otherCase(folder + "/TOOLS/updater");
  GameProcess backslash(folder + "/my\\tool/helper");
  GameProcess slashSpelling(folder + "/my/tool/helper");
  GameProcess outside(games.file("Other/game"));
  const std::vector<GameProcess *> all = {&game,      &helper,        &absolute, &otherCase,
                                          &backslash, &slashSpelling, &outside};
  ASSERT_GT(game.pid(), 0);
  ASSERT_TRUE(waitFor(
      [&]
      {
        for (GameProcess *process : all)
          if (!process->started()) return false;
        return true;
      }));

  TsdProject &p = open(folder, cb);
  p.addIgnoredExe("tools/helper");                         // relative to the game folder
  p.addIgnoredExe((folder + "/tools/updater").c_str());    // absolute
  p.addIgnoredExe((folder + "/my\\tool/helper").c_str()); // absolute, a '\\' in a folder's name
  p.addIgnoredExe("");
  TsLogCapture log;
  EXPECT_TRUE(stopPrograms(p));
  for (GameProcess *stopped : {&game, &otherCase, &slashSpelling})
  {
    EXPECT_TRUE(waitFor([&] { return stopped->ended(); }));
    EXPECT_EQ(stopped->signal(), SIGTERM);
  }
  EXPECT_FALSE(helper.ended());
  EXPECT_FALSE(absolute.ended());
  EXPECT_FALSE(backslash.ended());
  EXPECT_FALSE(outside.ended());
  EXPECT_TRUE(
      log.contains("Terminating " + folder + "/bin/game (PID " + std::to_string(game.pid()) + ")..."));
  EXPECT_TRUE(log.contains(folder + "/tools/helper is running and ignored"));
  EXPECT_TRUE(log.contains(folder + "/tools/updater is running and ignored"));
  EXPECT_TRUE(log.contains(folder + "/my\\tool/helper is running and ignored"));
}

TEST_F(ActionProcessesTest, theRootAndTheHomeFolderAreRefusedAsGameFolders)
{
  // Set before any thread of the test reads the environment.
  const char *oldHome = getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  const std::string home = games.file("home");
  ASSERT_TRUE(tsCreateFolderTree(home));
  setenv("HOME", home.c_str(), 1);
  {
    GameProcess inHome(home + "/game");
    ASSERT_TRUE(waitFor([&] { return inHome.started(); }));
    for (const std::string &folder : {home, home + "/", std::string("/")})
    {
      TsLogCapture log;
      TsdProject &p = open(folder, cb);
      EXPECT_FALSE(stopPrograms(p)) << folder;
      const std::string why = p.folder() == "/" ? "/ is the root folder" : p.folder() + " is the home folder";
      EXPECT_TRUE(log.contains("Refusing to stop programs running from " + p.folder() + ": " + why)) << folder;
    }
    EXPECT_FALSE(inHome.ended());
    loader.reset();
  }
  if (oldHome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}
} // namespace
