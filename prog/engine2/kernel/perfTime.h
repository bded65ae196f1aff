// Time source of the engine log and of lock profiling: monotonic ticks (CLOCK_MONOTONIC in nanoseconds
// by default) and conversions. All functions may be called from any thread.
#pragma once

#include <stdint.h>

// Current value of the tick source.
int64_t perf_ticks_now();
// Ticks per second of the tick source.
int64_t perf_ticks_frequency();
// Milliseconds since the time source was started (see perf_timer_start).
int get_time_msec();
// Microseconds elapsed since a value returned by perf_ticks_now().
int perf_usec_since(int64_t ticks);
// Starts the time source: remembers the start tick. Runs once; later calls do nothing.
void perf_timer_start();

// Replaces the tick source (tests use a fake clock); null restores the monotonic clock. The start tick
// becomes the new source's current value. Call before other threads use the clock.
using perf_tick_source_t = int64_t (*)();
void set_perf_tick_source(perf_tick_source_t source, int64_t frequency);
