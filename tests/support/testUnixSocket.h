// Unix datagram socket files as programs leave them in a runtime folder: one a process listens on, and
// one whose process ended without removing it (a killed launcher's), which nobody listens on.
//
//   ASSERT_TRUE(testLeftUnixSocket(folder + "/hovlan-" + std::to_string(testEndedPid()) + ".sock"));
#pragma once

#include <sys/types.h>

#include <string>

// A datagram socket bound at path (made there): its descriptor, open while someone is to listen; -1
// when it cannot be made.
int testBoundUnixSocket(const std::string &path);

// The socket file at path with nobody bound to it any more. False when it cannot be made.
bool testLeftUnixSocket(const std::string &path);

// The id of a process that has ended: one started and reaped here, so no process of the system has it
// for a while (until the ids wrap round). -1 when none could be started.
pid_t testEndedPid();
