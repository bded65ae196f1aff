// Ports on 127.0.0.1 for test servers that run as other programs.
#pragma once

#include <sys/types.h>

// A port free for both UDP and TCP on 127.0.0.1 at this moment (the kernel's pick), 0 when none
// could be had. Another process may take it before the caller's server binds it: callers retry.
int testFreePort();

// True when a TCP connection to 127.0.0.1:port is accepted now.
bool testTcpAccepts(int port);

// Waits up to ms milliseconds for the started server process to accept on the port: 1 when it
// does, -1 when the process has exited (it is reaped), 0 when the time ran out (it still runs).
int testAwaitServer(pid_t pid, int port, int ms);
