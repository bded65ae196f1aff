/*
 * Starts, waits for and looks up processes on behalf of the tests. Programs and forked functions
 * both end in testWaitChild, which bounds the wait and reaps the child. The lookups scan /proc,
 * where a process may vanish between two reads, so a failed read mostly means skipping that entry.
 * The instance checks build on one another: testInstancesOf finds them, testWaitInstancesEnded
 * polls it, and the two await functions add the message and the choice of runtime folder.
 */
#include "support/testProcess.h"
#include "support/testFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char **environ;

int testWaitChild(pid_t pid, int timeoutMs)
{
  // waitpid takes 0 and negative numbers as process groups or any child, and kill would signal
  // whole groups, so they are turned away here.
  if (pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The pause doubles from 1 ms up to a ceiling of 50 ms (1, 2, 4, 8, 16, 32, 50, 50...): short
  // children are noticed quickly, long ones cost little polling.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50)))
  {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so a child that has already ended is reaped even with a timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  // Blocks until the killed child is reaped, so no zombie is left; a signal that interrupts the
  // wait only repeats it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  return -1;
}

namespace
{
// Starts a program (looked up on PATH) without a shell and without waiting, its output appended to the
// log file (else discarded). Its pid, or -1.
pid_t startProgram(const std::vector<std::string> &argv, const std::string &logFile)
{
  std::vector<char *> args;
  // The pointers lead into argv's own strings, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = logFile.empty() ? "/dev/null" : logFile;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Comes after the open, as the actions run in order: standard error becomes a copy of the
  // already redirected output, and both share one file offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}
} // namespace

int testRunProgram(const std::vector<std::string> &argv, const std::string &logFile, int timeoutMs)
{
  const pid_t pid = startProgram(argv, logFile);
  if (pid < 0) return -1;
  const int status = testWaitChild(pid, timeoutMs);
  // The sign is tested first because -1 from testWaitChild is not a wait status and must not reach
  // the W macros.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int testRunInChild(const std::function<int()> &fn, int timeoutMs)
{
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and static destructors copied from the parent, and does not
  // flush its stdio buffers a second time. Only the low 8 bits of the result survive: 256 would
  // arrive as 0.
  if (pid == 0) ::_exit(fn());
  const int status = testWaitChild(pid, timeoutMs);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool testAnyProcessIn(const std::string &folder)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec))
  {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone; // the process ended, or is not ours to look at
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", gone);
    // The added slash keeps /tmp/ab from counting as below /tmp/a; a process working in the folder
    // itself does not count either.
    if (!gone && cwd.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

namespace
{
// The name and the parent of a process as /proc/<pid>/stat gives them; false when it has gone.
bool process_stat(pid_t pid, std::string *name, pid_t *parent)
{
  const std::string stat = test_files::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::string line = stat.substr(0, stat.find('\n'));
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const size_t open = line.find('('), close = line.rfind(')');
  // Takes the first "(" and the last ")": in "12 (a) b) S 1" the name is "a) b", and close + 2
  // lands on the state letter S. A process that has gone gives an empty line and fails here.
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return false;
  int ppid = 0;
  // Skips the state letter and reads the parent: "S 1" gives 1.
  if (sscanf(line.c_str() + close + 2, "%*c %d", &ppid) != 1) return false;
  *name = line.substr(open + 1, close - open - 1);
  *parent = pid_t(ppid);
  return true;
}
} // namespace

pid_t testParentOf(pid_t pid)
{
  std::string name;
  pid_t parent = 0;
  return process_stat(pid, &name, &parent) ? parent : 0;
}

std::vector<pid_t> testChildProcesses(pid_t parent, const std::string &namePrefix)
{
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec))
  {
    const std::string entryName = entry.path().filename();
    if (entryName.find_first_not_of("0123456789") != std::string::npos) continue;
    // The digits-only test above keeps stol from throwing on entries such as "self".
    const pid_t pid = pid_t(std::stol(entryName));
    std::string name;
    pid_t ppid = 0;
    if (process_stat(pid, &name, &ppid) && ppid == parent && name.starts_with(namePrefix)) found.push_back(pid);
  }
  return found;
}

bool testStepsAsideForItself(const std::string &program)
{
  const std::string name = std::filesystem::path(program).filename();
  return name == "tresk" || name == "hovlan" || name == "vnagent";
}

std::vector<pid_t> testInstancesOf(const std::string &program, const std::string &runtimeFolder)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  // /proc/<pid>/exe names the file with its links resolved.
  const std::string file = fs::weakly_canonical(program, ec).string();
  // Entries of /proc/<pid>/environ, each ended by a NUL.
  const std::string nul(1, '\0');
  // The NULs on both sides make this match one whole entry: a runtime folder /run/user/10 does not
  // match /run/user/1000, nor does a variable whose name merely ends in XDG_RUNTIME_DIR.
  const std::string runtime = nul + "XDG_RUNTIME_DIR=" + runtimeFolder + nul;
  std::vector<pid_t> found;
  for (const auto &entry : fs::directory_iterator("/proc", ec))
  {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone; // the process ended, or is not ours to look at
    const std::string exe = fs::read_symlink(entry.path() / "exe", gone);
    // The kernel adds " (deleted)" to the link once the file was unlinked or replaced by a rename,
    // and such an instance still runs.
    if (gone || (exe != file && exe != file + " (deleted)")) continue;
    // An ended process that is not reaped yet still has its entry; it holds no lock any more.
    const std::string stat = test_files::read_file(entry.path() / "stat");
    // The last parenthesis ends the name, whatever the name holds; the state follows it between
    // blanks.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    const std::string env =
        nul + std::string((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
    // Without the variable a program takes /tmp/vornak-<uid>, as every other one without it does.
    const bool same = runtimeFolder.empty() ? env.find(nul + "XDG_RUNTIME_DIR=") == std::string::npos
                                            : env.find(runtime) != std::string::npos;
    // The NUL put in front lets the first entry match like the others; a size of 1 means that
    // nothing but this NUL is there.
    if (env.size() == 1 || same) found.push_back(pid_t(std::stol(name))); // unreadable: counted
  }
  return found;
}

std::string testWaitInstancesEnded(const std::string &program, const std::string &runtimeFolder,
                                   int timeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<pid_t> running;
  // Scans before looking at the clock, so a timeout of 0 still gives one real answer, and the list
  // left at the deadline is the one reported.
  while (!(running = testInstancesOf(program, runtimeFolder)).empty())
  {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (running.empty()) return std::string();
  // Each one with its command line, which tells a program's helper child from the program itself.
  std::string pids;
  for (pid_t pid : running)
  {
    std::string command = test_files::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    while (!command.empty() && command.back() == '\0') command.pop_back();
    // The arguments in cmdline are separated by NULs, which would garble the message; the trailing
    // ones are dropped first so that no blank precedes the bracket.
    std::replace(command.begin(), command.end(), '\0', ' ');
    pids += (pids.empty() ? "" : ", ") + std::to_string(pid) + " [" + command + "]";
  }
  return "A " + std::filesystem::path(program).filename().string() + " (" + program + ", process " + pids +
         ", runtime folder " + runtimeFolder + ") still runs " + std::to_string(timeoutMs) + " ms later";
}

std::string testAwaitEarlierInstancesOf(const std::string &program, const std::string &runtimeFolder,
                                        int timeoutMs)
{
  const std::string running = testWaitInstancesEnded(program, runtimeFolder, timeoutMs);
  if (running.empty()) return running;
  return running + ", after the test asked to start it again: the new one would step aside for it. Wait for "
                   "the earlier one's end before the next start, or start the next one beside it on purpose.";
}

std::string testAwaitEarlierInstances(const std::string &program, const std::vector<std::string> &env,
                                      int timeoutMs)
{
  if (!testStepsAsideForItself(program)) return std::string();
  // An unset variable and an empty one both become "", which testInstancesOf takes as a start
  // without the variable.
  const char *own = getenv("XDG_RUNTIME_DIR");
  std::string runtime = own ? own : "";
  // Entries given for the start win over the test's own environment, and the last of several wins.
  // The prefix is 16 characters long, so "XDG_RUNTIME_DIR=/tmp/r" gives "/tmp/r".
  for (const std::string &e : env)
    if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = e.substr(16);
  return testAwaitEarlierInstancesOf(program, runtime, timeoutMs);
}
