// Atomic counters (sequentially consistent).
#pragma once

#include <atomic>

// Adds 1 to the counter and returns the new value.
int interlocked_increment(volatile int &counter);
int interlocked_increment(std::atomic<int> &counter);

// Subtracts 1 from the counter and returns the new value.
int interlocked_decrement(volatile int &counter);
int interlocked_decrement(std::atomic<int> &counter);
