// What every benchmark prints beside its figures: the machine's load, the cores this process may use,
// and the median of repeated runs.
//
//   std::printf("load %.2f, %d cores\n", benchLoad1(), benchAllowedCores());
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// The one-minute load average; -1 when it cannot be read.
inline double benchLoad1()
{
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The CPUs of this thread's affinity mask (taskset); 1 when it cannot be read.
inline int benchAllowedCores()
{
  cpu_set_t mask;
  CPU_ZERO(&mask);
  return sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 1;
}

// The median of the values (the mean of the middle two for an even count); 0 for none.
inline double benchMedian(std::vector<double> values)
{
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
