#include "engine2/osApiWrappers/mainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
bool is_main_on_other_thread()
{
  bool r = true;
  std::thread([&] { r = is_main_thread(); }).join();
  return r;
}
} // namespace

// One test: the main-thread registration is process-wide state.
TEST(MainThreadTest, onlyTheRegisteredThreadIsMainUnlessDetached)
{
  EXPECT_FALSE(is_main_thread());
  EXPECT_FALSE(is_main_on_other_thread());

  register_main_thread();
  EXPECT_TRUE(is_main_thread());
  EXPECT_FALSE(is_main_on_other_thread());

  set_main_thread_detached(true);
  EXPECT_FALSE(is_main_thread());
  set_main_thread_detached(false);
  EXPECT_TRUE(is_main_thread());
}
