#include "tessor2/downloader/tsdProcess.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/downloader/ITsdSystem.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Process types of the locker report (the numbers log readers know).
constexpr int kTypeUnknown = 0;
constexpr int kTypeMainWindow = 1;
constexpr int kTypeConsole = 5;

// Reads the executable of every process and hands the readable ones to fn(pid, exe). Processes that
// are gone, run no file or are not ours are expected and passed over quietly.
template <class Fn> bool forEachProcessExe(Fn fn)
{
  ITsdSystem &sys = tsdSystem();
  std::vector<int> pids;
  if (!sys.listProcesses(pids))
  {
    tsLog("Couldn't get process snapshot, error %d", tsLastWinError());
    return false;
  }
  std::string exe;
  for (int pid : pids)
  {
    if (!sys.processExe(pid, exe))
    {
      const int err = errno;
      if (err != ENOENT && err != ESRCH && err != EACCES && err != EPERM)
        tsLog("Couldn't get command line for process %d, error %d", pid, tsWinErrorFromErrno(err));
      continue;
    }
    if (!exe.empty()) fn(pid, exe);
  }
  return true;
}
} // namespace

int tsdFindRunningProcess(const std::string &exePath)
{
  const std::string wanted = tsGetDevicePath(exePath);
  if (wanted.empty()) return 0;
  int found = 0;
  forEachProcessExe(
      [&](int pid, const std::string &exe)
      {
        if (exe == wanted) found = pid; // a later process replaces an earlier one
      });
  return found;
}

bool tsdFindProcessesUnder(const std::string &folder, std::vector<TsdProcessInfo> &out)
{
  out.clear();
  const std::string base = tsGetDevicePath(folder);
  if (base.empty()) return false;
  return forEachProcessExe(
      [&](int pid, const std::string &exe)
      {
        if (tsSysPathIsBelow(exe, base)) out.push_back({pid, exe});
      });
}

bool tsdFindMainWindow(int pid)
{
  return tsdSystem().hasDisplay(pid) == 1;
}

bool tsdStopProcess(int pid, bool terminateWithoutWindow)
{
  ITsdSystem &sys = tsdSystem();
  const int handle = sys.openProcess(pid);
  if (handle < 0)
  {
    tsLog("Couldn't open process %d for killing", pid);
    return false;
  }

  bool terminate = terminateWithoutWindow;
  if (tsdFindMainWindow(pid))
  {
    tsLog("Process %d main window found, sending close message", pid);
    // A program that shows windows is asked to close first, as its window's close button would.
    terminate = !(sys.signalProcess(handle, SIGTERM) && sys.waitProcessExit(handle, kTsdStopWaitMs));
  }

  bool ok = true;
  if (!terminate)
    tsLog("Process %d has been stopped", pid);
  else if (sys.waitProcessExit(handle, 0))
    tsLog("Process %d has been terminated", pid); // it ended by itself meanwhile
  else if (!sys.signalProcess(handle, SIGKILL))
  {
    tsLog("Couldn't terminate process %d, error %d", pid, tsLastWinError());
    ok = false;
  }
  else if (!sys.waitProcessExit(handle, kTsdStopWaitMs))
  {
    // The caller goes on to replace the program's files: it must know the program still runs.
    tsLog("Process %d is still running after termination", pid);
    ok = false;
  }
  else
    tsLog("Process %d has been terminated", pid);
  sys.closeProcess(handle);
  return ok;
}

void tsdLogFileLockers(const std::string &path)
{
  ITsdSystem &sys = tsdSystem();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
  {
    tsLog("RmRegisterResources error %d", tsLastWinError(path.c_str()));
    return;
  }
  std::vector<int> pids;
  if (!sys.fileHolders(st.st_dev, st.st_ino, pids))
  {
    tsLog("RmGetList error %d", tsLastWinError());
    return;
  }

  const std::string ownExe = tsGetExePath();
  const int ownPid = int(::getpid());
  tsLog("%d blockers of %s", int(pids.size()), path.c_str());
  for (int pid : pids)
  {
    const int display = sys.hasDisplay(pid);
    tsLog("Application type: %d", display == 1   ? kTypeMainWindow
                                  : display == 0 ? kTypeConsole
                                                 : kTypeUnknown);
    tsLog("Application name: %s", sys.processName(pid).c_str());
    std::string exe;
    if (!sys.processExe(pid, exe))
    {
      tsLog("Couldn't open process %d for command line reading, error %d", pid, tsLastWinError());
      continue;
    }
    tsLog("Application path: %s", exe.c_str());
    if (pid == ownPid || ownExe.empty() || exe != ownExe) continue;
    if (display == 1)
      tsLog("It's our alive twin");
    else
    {
      // A copy of this program without windows is a leftover that keeps our files busy.
      tsLog("An our zombie twin detected");
      tsdStopProcess(pid, true);
    }
  }
}
