// Test double of the downloader's operating-system layer: processes, volumes and the machine are
// whatever the test says. Installed for the scope of a FakeSystemScope.
//
//   FakeSystem fake;
//   fake.machineName = "i686";
//   FakeSystemScope scope(fake);
#pragma once

#include "tessor2/downloader/ITsdSystem.h"

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

// Answers the ITsdSystem calls from plain fields the test fills in, so no real process or volume
// is touched. The process map, keyed by pid, is the shared state: listing, lookups, signals and
// exit waits all work on it, and signalProcess writes its outcome back into the entry for the test
// to inspect. Failing calls set errno before they return, as the real ones would. FakeSystemScope
// installs a fake and puts the previous system back when it ends.
class FakeSystem : public ITsdSystem
{
public:
  struct Process
  {
    std::string exe; // empty: reading it fails with exeError
    int exeError = ENOENT;
    std::string name;
    int display = 0;   // as hasDisplay answers
    bool opens = true; // openProcess succeeds
    bool endsOnTerm = true;
    bool endsOnKill = true;
    bool killFails = false;
    bool holdsFile = false;
    // Filled by the fake:
    std::vector<int> signals;
    // Only signalProcess sets this. The entry stays in the map, so an ended process is still
    // listed.
    bool ended = false;
  };

  std::map<int, Process> processes;
  // Makes both listProcesses and fileHolders fail with EACCES.
  bool listFails = false;
  std::string machineName = "x86_64";
  int64_t volumeMagic = 0xEF53; // ext4
  std::string volumeTypeName = "ext4";
  bool volumeFails = false;
  std::vector<std::string> volumeQueries;

  bool listProcesses(std::vector<int> &pids) override
  {
    if (listFails)
    {
      errno = EACCES;
      return false;
    }
    pids.clear();
    for (const auto &entry : processes) pids.push_back(entry.first);
    return true;
  }
  bool processExe(int pid, std::string &exe) override
  {
    auto it = processes.find(pid);
    // The comma sets errno first and then yields the return value.
    if (it == processes.end()) return errno = ENOENT, false;
    if (it->second.exe.empty()) return errno = it->second.exeError, false;
    exe = it->second.exe;
    return true;
  }
  std::string processName(int pid) override
  {
    auto it = processes.find(pid);
    return it == processes.end() ? std::string() : it->second.name;
  }
  int hasDisplay(int pid) override
  {
    auto it = processes.find(pid);
    return it == processes.end() ? -1 : it->second.display;
  }
  // Handles are the process ids themselves.
  int openProcess(int pid) override
  {
    auto it = processes.find(pid);
    if (it == processes.end() || !it->second.opens) return errno = ESRCH, -1;
    return pid;
  }
  bool signalProcess(int handle, int signal) override
  {
    // at() throws for a handle that is not a key of the map, so pass only what openProcess
    // returned.
    Process &p = processes.at(handle);
    // A refused kill returns before the push_back, so it leaves no trace in signals.
    if (signal == 9 && p.killFails) return errno = EPERM, false;
    p.signals.push_back(signal);
    // Other signals are recorded but end nothing. With endsOnTerm false, 15 leaves the process
    // running until a 9 arrives.
    if ((signal == 15 && p.endsOnTerm) || (signal == 9 && p.endsOnKill)) p.ended = true;
    return true;
  }
  // Answers at once from the flag; the second argument is ignored.
  bool waitProcessExit(int handle, int) override { return processes.at(handle).ended; }
  void closeProcess(int) override {}
  bool fileHolders(dev_t, ino_t, std::vector<int> &pids) override
  {
    if (listFails) return errno = EACCES, false;
    pids.clear();
    for (const auto &entry : processes)
      if (entry.second.holdsFile) pids.push_back(entry.first);
    return true;
  }
  bool volumeType(const std::string &path, int64_t &magic, std::string &typeName) override
  {
    // Recorded before the failure check, so failed queries count too.
    volumeQueries.push_back(path);
    if (volumeFails) return errno = ENOENT, false;
    magic = volumeMagic;
    typeName = volumeTypeName;
    return true;
  }
  std::string machine() override { return machineName; }
};

class FakeSystemScope
{
public:
  // Keeps no copy of the fake, which must therefore outlive the scope.
  explicit FakeSystemScope(ITsdSystem &fake) : old_(tsdSetSystem(&fake)) {}
  ~FakeSystemScope() { tsdSetSystem(old_); }
  FakeSystemScope(const FakeSystemScope &) = delete;
  FakeSystemScope &operator=(const FakeSystemScope &) = delete;

private:
  ITsdSystem *old_;
};
