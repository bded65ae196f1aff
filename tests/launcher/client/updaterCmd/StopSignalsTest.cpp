#include "updaterCmd/StopSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "tessor2/base/tsThread.h"

namespace
{

std::atomic<int> g_stops{0};
void countStop()
{
  g_stops++;
}

// In a child process: only the forking thread exists there, so the blocked signals cannot reach a
// thread that does not block them.
int signalsBecomeStopCalls()
{
  StopSignals signals(&countStop);
  for (int sig : {SIGTERM, SIGINT})
  {
    const int before = g_stops;
    ::kill(::getpid(), sig);
    for (int i = 0; i < 500 && g_stops == before; i++) tsSleep(10);
    if (g_stops != before + 1) return 1;
  }
  signals.close();
  ::kill(::getpid(), SIGTERM); // after close: the default action again
  tsSleep(1000);
  return 2;
}

TEST(StopSignalsTest, signalsCallTheStopFunctionUntilClosed)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(signalsBecomeStopCalls()), testing::KilledBySignal(SIGTERM), "");
}

} // namespace
