// ITsdSystem: the few questions the downloader asks the operating system about processes, volumes
// and the machine, behind one interface so that tests can answer them with a fake.
//
// The real layer reads /proc, signals and waits through pidfds, and asks statfs, mountinfo and uname.
// It keeps no state; any thread may call it.
//
//   FakeSystem fake;                          // a test double deriving from ITsdSystem
//   ITsdSystem *old = tsdSetSystem(&fake);
//   ...
//   tsdSetSystem(old);
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ITsdSystem
{
public:
  virtual ~ITsdSystem() = default;

  // Ids of the running processes, ascending. False, with errno set, when they cannot be listed.
  virtual bool listProcesses(std::vector<int> &pids) = 0;

  // The file the process runs, as the system reports it (symbolic links resolved; " (deleted)"
  // appended when it was deleted). False with errno: ENOENT or ESRCH when the process is gone or
  // runs no file (a kernel thread), EACCES or EPERM when it is not ours to inspect.
  virtual bool processExe(int pid, std::string &exe) = 0;

  // The process's short name (at most 15 bytes); empty when it cannot be read.
  virtual std::string processName(int pid) = 0;

  // Whether the process can show windows: 1 when DISPLAY or WAYLAND_DISPLAY is set in its
  // environment, 0 when neither is, -1 when the environment cannot be read (not ours, or gone).
  virtual int hasDisplay(int pid) = 0;

  // A handle for signalling the process and waiting for its end, immune to process-id reuse; -1
  // with errno when the process cannot be opened.
  virtual int openProcess(int pid) = 0;
  // Sends the signal; false with errno.
  virtual bool signalProcess(int handle, int signal) = 0;
  // True when the process has ended, or ends within ms milliseconds.
  virtual bool waitProcessExit(int handle, int ms) = 0;
  virtual void closeProcess(int handle) = 0;

  // Processes that hold the file with this device and inode open, through a descriptor or a memory
  // mapping, ascending and each once. Processes that are not ours to inspect are passed over. False
  // with errno when processes cannot be listed at all.
  virtual bool fileHolders(dev_t device, ino_t inode, std::vector<int> &pids) = 0;

  // The file-system type of the volume that holds the path, or its nearest existing ancestor: the
  // statfs magic number and the type name of its mount ("vfat", "fuseblk.exfat", ...; empty when
  // unknown). False with errno when no ancestor can be examined.
  virtual bool volumeType(const std::string &path, int64_t &magic, std::string &typeName) = 0;

  // The machine's hardware name as uname reports it ("x86_64", "aarch64", ...).
  virtual std::string machine() = 0;
};

// The layer in use: the real one unless a test installed another.
ITsdSystem &tsdSystem();

// Installs a layer (null puts the real one back) and returns the one it replaced. For tests; call it
// while no other thread uses the layer.
ITsdSystem *tsdSetSystem(ITsdSystem *system);
