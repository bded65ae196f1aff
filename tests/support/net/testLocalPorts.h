// Ports on 127.0.0.1 for test servers that run as other programs.
#pragma once

#include "support/net/TestChildProcess.h"

#include <sys/types.h>

#include <string>
#include <vector>

// A port free for both UDP and TCP on 127.0.0.1 at this moment (the kernel's pick), 0 when none
// could be had. Another process may take it before the caller's server binds it: callers retry.
int testFreePort();

// True when the process holds a TCP socket listening on the port (read from /proc: the listening
// socket's inode among the process's descriptors). Unlike a connection attempt, this never takes
// another program that happens to listen on the port for the caller's server.
bool testListensOn(pid_t pid, int port);

// Starts a server program in child (TestChildProcess: no shell, output to the log file) and waits up
// to ms milliseconds for it to listen on the port. True when it listens; false when it could not be
// started, exited, or ran without listening (it is stopped then).
bool testStartServer(TestChildProcess &child, const std::vector<std::string> &argv, const std::string &logFile,
                     int port, int ms);
