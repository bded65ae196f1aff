// A device node a test may lose: a child process in a mount namespace of its own, with a tmpfs on /dev
// holding one device node, so that a write that wrongly replaced or wrote into the device reaches the
// child's copy, never the machine's /dev (whose /dev/zero every later reader needs).
//
//   const int rc = testRunWithPrivateDevZero([&] { return saveThroughLinkTo("/dev/zero") ? 1 : 0; });
//   if (rc == kTestNoPrivateDev) GTEST_SKIP() << "no mount namespace of our own here";
//   EXPECT_EQ(rc, 0);
#pragma once

#include "support/testWait.h"

#include <functional>

// What testRunWithPrivateDevZero answers when it cannot make the child's /dev.
inline constexpr int kTestNoPrivateDev = 77;

// Runs fn in a forked child whose /dev is a fresh tmpfs holding only "zero" (the character device 1,5,
// as the machine's /dev/zero is), in a mount namespace of the child's own whose mounts are private, so
// nothing the child mounts or changes under /dev shows outside it. fn's result (which must not be
// kTestNoPrivateDev); kTestNoPrivateDev when the namespace, the tmpfs or the node cannot be made (no
// root here); -1 when the child did not end within timeoutMs. fn must not use gtest assertions.
int testRunWithPrivateDevZero(const std::function<int()> &fn, int timeoutMs = kTestWaitMs);

// Whether the path names a character device (lstat: a link to one does not count).
bool testIsCharDevice(const char *path);
