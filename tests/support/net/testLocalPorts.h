// Ports on 127.0.0.1 for test servers that run as other programs.
#pragma once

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

// Waits up to ms milliseconds for the started server process to listen on the port: 1 when it does,
// -1 when the process has exited (it is reaped), 0 when the time ran out (it still runs).
int testAwaitServer(pid_t pid, int port, int ms);

// Starts a server program (testStartProgram: no shell, output to the log file) and waits up to ms
// milliseconds for it to listen on the port. Its pid when it listens; -1 when it could not be started,
// exited, or ran without listening (it is stopped then).
pid_t testStartServer(const std::vector<std::string> &argv, const std::string &logFile, int port, int ms);
