// Running processes: finding the programs of a game folder, stopping them, and naming the processes
// that hold a file open. Everything goes through the ITsdSystem layer; the functions keep no state
// and may run on any thread.
//
//   std::vector<TsdProcessInfo> running;
//   if (tsdFindProcessesUnder(gameFolder, running))
//     for (const TsdProcessInfo &p : running) tsdStopProcess(p.pid, false);
#pragma once

#include <string>
#include <vector>

struct TsdProcessInfo
{
  int pid;
  std::string exe; // the file the process runs, as the system reports it
};

// How long a process is given to end after the request to close, and again after it is killed.
constexpr int kTsdStopWaitMs = 2000;

// The id of a running process whose executable is that file (compared with symbolic links resolved,
// byte for byte: an image is a system path, and "/games/GAME/x" is not "/games/game/x"); when several
// run it, the highest id. 0 when none does. Processes that are gone or not ours to inspect are passed over; any other failure to read a
// process's executable logs "Couldn't get command line for process %d, error %d". When processes
// cannot be listed, logs "Couldn't get process snapshot, error %d" and answers 0.
int tsdFindRunningProcess(const std::string &exePath);

// Every running process whose executable lies inside the folder (at any depth, tsSysPathIsBelow:
// byte for byte), ascending by id, read and logged as tsdFindRunningProcess does. False when
// processes cannot be listed.
bool tsdFindProcessesUnder(const std::string &folder, std::vector<TsdProcessInfo> &out);

// True when the process can show windows (DISPLAY or WAYLAND_DISPLAY in its environment); false
// also when its environment cannot be read.
bool tsdFindMainWindow(int pid);

// Stops a process. One that can show windows is asked to close (SIGTERM) and given kTsdStopWaitMs
// to end; when it does not, or when it shows no windows and terminateWithoutWindow is set, it is
// killed (SIGKILL) and awaited as long again. A windowless process is otherwise left running.
// Logs "Process %d main window found, sending close message", then "Process %d has been
// terminated" or "Process %d has been stopped". False when the process cannot be opened ("Couldn't
// open process %d for killing"), when killing fails ("Couldn't terminate process %d, error %d"), or
// when it still runs after being killed ("Process %d is still running after termination").
bool tsdStopProcess(int pid, bool terminateWithoutWindow);

// Logs the processes that hold the file open: "%d blockers of %s", then for each its type (1 shows
// windows, 5 windowless, 0 unknown), name and executable. Another running copy of this program (the
// very same path) among them is left alone when it shows windows ("It's our alive twin") and stopped
// otherwise ("An our zombie twin detected"). A file that cannot be examined logs
// "RmRegisterResources error %d", processes that cannot be listed "RmGetList error %d".
void tsdLogFileLockers(const std::string &path);
