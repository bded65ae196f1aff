/*
 * Checks that no thread is main before registration, that only the registering thread is
 * afterwards, and that detaching suspends this until it is undone.
 */
#include "engine2/osApiWrappers/mainThread.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
bool is_main_on_other_thread()
{
  bool r = true;
  // Joined at once, so r is written before it is read and outlives the thread's reference to it.
  std::thread([&] { r = is_main_thread(); }).join();
  return r;
}
} // namespace

// In a child: the main-thread registration lasts as long as the process.
TEST(MainThreadTest, onlyTheRegisteredThreadIsMainUnlessDetached)
{
  const int rc = testRunInChild(
      []
      {
        if (is_main_thread() || is_main_on_other_thread()) return 1;
        register_main_thread();
        if (!is_main_thread() || is_main_on_other_thread()) return 2;
        set_main_thread_detached(true);
        if (is_main_thread()) return 3;
        set_main_thread_detached(false);
        return is_main_thread() ? 0 : 4;
      });
  EXPECT_EQ(rc, 0) << "1: a thread was main before any registered, 2: the registered thread was not "
                      "main or another one was, 3: it stayed main while detached, 4: it was not main again";
}
