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

// The children of parent whose name (as /proc/<pid>/stat gives it, at most 15 characters) begins with
// the prefix ("WebKitWebProces" for WebKit's web processes).
std::vector<pid_t> testChildProcesses(pid_t parent, const std::string &namePrefix);

// Whether a process of the system works in a folder below folder (its current folder); processes that
// end meanwhile or cannot be looked at do not count. Shows that programs a test started in its
// temporary folder, also detached ones, have ended.
bool testAnyProcessIn(const std::string &folder);
