// Test seam of TsBetterThread::start: lets a test make thread creation fail, as it does when the
// process has reached its thread or memory limits. Public so that the tests of the libraries above
// can use it too (through tests/support/tsThreadStartFailures.h); programs never call it.
#pragma once

#include <string>

namespace ts_internal
{
// Asked before each thread is created; a non-zero answer is taken as the creation's error code
// and no thread is created.
using ThreadStartSeam = int (*)(const std::string &name);

// nullptr restores normal creation. Any thread.
void set_thread_start_seam(ThreadStartSeam seam);
} // namespace ts_internal
