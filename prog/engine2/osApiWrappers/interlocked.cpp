/*
 * Changes a counter by one in a single atomic step and returns the value that step produced, so
 * callers need no second read.
 */
#include "engine2/osApiWrappers/interlocked.h"

int interlocked_increment(volatile int &counter)
{
  return __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST);
}
int interlocked_increment(std::atomic<int> &counter)
{
  return ++counter;
}

int interlocked_decrement(volatile int &counter)
{
  return __atomic_sub_fetch(&counter, 1, __ATOMIC_SEQ_CST);
}
int interlocked_decrement(std::atomic<int> &counter)
{
  return --counter;
}
