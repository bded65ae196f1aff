/*
 * Makes a uniquely named folder that lives as long as its object, and starts, runs and stops child
 * programs. testRunProgram() builds on testStartProgram() and waits for the exit code, while a pid
 * taken straight from testStartProgram() has to be reaped later, for example by testStopProgram().
 */
#include "support/net/TestTempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char **environ;

TestTempDir::TestTempDir()
{
  // mkdtemp() replaces the X's in place, so it needs a writable string. On failure path_ stays
  // empty and the destructor removes nothing.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vntest.XXXXXX").string();
  if (char *made = mkdtemp(tmpl.data())) path_ = made;
}

TestTempDir::~TestTempDir()
{
  if (!path_.empty())
  {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

pid_t testStartProgram(const std::vector<std::string> &argv, const std::string &logFile)
{
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = logFile.empty() ? "/dev/null" : logFile;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // This must follow the open: standard error becomes a copy of descriptor 1, which by then is the
  // log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int testRunProgram(const std::vector<std::string> &argv, const std::string &logFile)
{
  const pid_t pid = testStartProgram(argv, logFile);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit code and gives -1, like one that could not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void testStopProgram(pid_t pid)
{
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}
