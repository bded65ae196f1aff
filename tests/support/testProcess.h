// Child processes of the tests: running programs to their end without a shell, and waiting
// for a child, every wait bounded. A program that keeps running (a server, a peer) is a TestChildProcess
// (support/net/TestChildProcess.h).
#pragma once

#include "support/testWait.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Waits up to timeoutMs for the child to end and returns its wait status; a child still running then
// is killed (SIGKILL), reaped, and -1 returned. -1 also when pid is not a child of ours.
int testWaitChild(pid_t pid, int timeoutMs = kTestWaitMs);

// Runs a program (looked up on PATH) with the arguments, without a shell; its standard output and
// error go to the log file when one is given (appended), else nowhere. The exit status, or -1 when it
// could not be run, did not exit normally or ran longer than timeoutMs (it is killed then).
int testRunProgram(const std::vector<std::string> &argv, const std::string &logFile = "",
                   int timeoutMs = kTestProgramWaitMs);

// Runs fn in a forked child and returns the child's exit code (fn's result), or -1 when the child did
// not exit normally within timeoutMs. fn runs in a copy of the process: it must not use gtest
// assertions and reports through its result.
int testRunInChild(const std::function<int()> &fn, int timeoutMs = kTestWaitMs);

// The parent of a process; 0 when it has gone.
pid_t testParentOf(pid_t pid);

// The children of parent whose name (as /proc/<pid>/stat gives it, at most 15 characters) begins with
// the prefix ("WebKitWebProces" for WebKit's web processes).
std::vector<pid_t> testChildProcesses(pid_t parent, const std::string &namePrefix);

// Whether a process of the system works in a folder below folder (its current folder); processes that
// end meanwhile or cannot be looked at do not count. Shows that programs a test started in its
// temporary folder, also detached ones, have ended.
bool testAnyProcessIn(const std::string &folder);

// The suite's programs that leave at once when another instance of themselves runs: tresk (all but its
// post-install instance), hovlan (one per program file) and vnagent (one per user). A test that starts
// one while an earlier instance is still ending (its log line written, its window gone, but the process
// not yet ended) meets an instance that steps aside, or not, by the speed of the machine. So the
// fixtures that start these programs wait for the earlier instances' end first
// (testAwaitEarlierInstances), unless the test starts one beside them on purpose.
bool testStepsAsideForItself(const std::string &program);

// How a fixture starts a program that steps aside for itself: once the earlier instances have ended
// (the rule), or beside them, for a test of what the program does while another instance runs.
enum class TestInstances
{
  afterEarlierEnded,
  besideEarlier,
};

// The running instances of the program file that share its locks with a start in runtimeFolder (the
// XDG_RUNTIME_DIR the start gets): processes whose executable is that file, also once another file was
// renamed over it, and whose environment names that runtime folder or cannot be read. Ended processes
// (not yet reaped) do not count: their locks are gone.
std::vector<pid_t> testInstancesOf(const std::string &program, const std::string &runtimeFolder);

// Waits up to timeoutMs until no instance of the program of runtimeFolder (testInstancesOf) runs. Empty
// then, else a sentence for the test's failure naming those that still run, with their command lines.
std::string testWaitInstancesEnded(const std::string &program, const std::string &runtimeFolder,
                                   int timeoutMs = kTestProgramWaitMs);

// What a fixture calls before it starts a program of runtimeFolder that steps aside for an earlier
// instance of itself: testWaitInstancesEnded, its sentence saying that the start waited.
std::string testAwaitEarlierInstancesOf(const std::string &program, const std::string &runtimeFolder,
                                        int timeoutMs = kTestProgramWaitMs);

// What a fixture calls before it starts the program with these environment entries ("NAME=value",
// added to the test's own environment): for a program that steps aside for itself
// (testStepsAsideForItself), testWaitInstancesEnded for the runtime folder the start gets; empty for
// any other program.
std::string testAwaitEarlierInstances(const std::string &program, const std::vector<std::string> &env = {},
                                      int timeoutMs = kTestProgramWaitMs);
