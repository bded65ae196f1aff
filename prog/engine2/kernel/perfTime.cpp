/*
 * Converts ticks from a replaceable counter into elapsed milliseconds and microseconds. Source,
 * frequency and start tick are shared atomics that both time readings and set_perf_tick_source go
 * through.
 */
#include "engine2/kernel/perfTime.h"

#include <atomic>
#include <time.h>

namespace
{
int64_t monotonic_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<perf_tick_source_t> tick_source{&monotonic_ns};
std::atomic<int64_t> tick_freq{1000000000};
std::atomic<int64_t> start_tick{0};
std::atomic<bool> started{false};

int64_t ticks_to_units(int64_t ticks, int64_t units_per_sec)
{
  // At 1000000000 ticks per second, 2500000000 ticks in milliseconds give 2 * 1000 plus 500000000
  // * 1000 / 1000000000, which is 2500.
  const int64_t f = tick_freq.load(std::memory_order_relaxed);
  // Split to keep the product in range for long uptimes.
  return (ticks / f) * units_per_sec + (ticks % f) * units_per_sec / f;
}
} // namespace

int64_t perf_ticks_now()
{
  return tick_source.load(std::memory_order_relaxed)();
}

int64_t perf_ticks_frequency()
{
  return tick_freq.load(std::memory_order_relaxed);
}

void perf_timer_start()
{
  bool expected = false;
  if (started.compare_exchange_strong(expected, true)) start_tick.store(perf_ticks_now());
}

int get_time_msec()
{
  return int(ticks_to_units(perf_ticks_now() - start_tick.load(std::memory_order_relaxed), 1000));
}

int perf_usec_since(int64_t ticks)
{
  return int(ticks_to_units(perf_ticks_now() - ticks, 1000000));
}

void set_perf_tick_source(perf_tick_source_t source, int64_t frequency)
{
  tick_source.store(source ? source : &monotonic_ns);
  // A null source discards the given frequency too, and the fallback keeps the divisor above zero.
  tick_freq.store(source && frequency > 0 ? frequency : 1000000000);
  start_tick.store(perf_ticks_now());
  // Keeps a later perf_timer_start from moving the start tick.
  started.store(true);
}
