#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memAlloc.h"

#include "engine2/kernel/fatal.h"
#include "engine2/memory/memStats.h"
#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
void *failing_malloc(size_t)
{
  return nullptr;
}
void *failing_realloc(void *, size_t)
{
  return nullptr;
}

// Fails only requests of one odd size, so the log and the threads themselves still allocate.
constexpr size_t FAILING_SIZE = 7777;
void *fail_one_size(size_t sz)
{
  return sz == FAILING_SIZE ? nullptr : malloc(sz);
}
} // namespace

TEST(OutOfMemoryDeathTest, threadsRunningOutOfMemoryAtOnceEachLogAWholeStatisticsText)
{
  // A fatal hook that lets the program go on makes each failed allocation return null after its
  // report; four threads fail at the same time, and every statistics text logged must be whole.
  EXPECT_EXIT(
      {
        EngineLogCapture log;
        engine_fatal_hook = [](const char *, const char *, const char *, int) { return false; };
        vnmem::heap_malloc = fail_one_size;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++)
          threads.emplace_back(
              []
              {
                for (int i = 0; i < 300; i++)
                  if (main_allocator->alloc(FAILING_SIZE)) _exit(3);
              });
        for (std::thread &t : threads) t.join();
        int reports = 0;
        for (const std::string &line : log.lines())
        {
          if (line.find("on mem finished: ") == std::string::npos) continue;
          reports++;
          if (line.find("on mem finished: --- Mem stats ---\n") == std::string::npos ||
              line.find("  commited(max/now):                0/     0 K\n") == std::string::npos)
            _exit(4);
        }
        _exit(reports == 1200 ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

TEST(OutOfMemoryDeathTest, failedAllocLogsTheStatisticsAndEndsWithExitCode1)
{
  // The statistics text logged first carries the all-zero "crt " record; the fatal message follows.
  EXPECT_EXIT(
      {
        vnmem::heap_malloc = failing_malloc;
        main_allocator->alloc(100);
      },
      testing::ExitedWithCode(1),
      "on mem finished: --- Mem stats ---(.|\n)*crt calls\\(malloc/realloc/free\\):          0/        0/    "
      "    0"
      "(.|\n)*commited\\(max/now\\):                0/     0 K(.|\n)*Not enough memory to alloc 100 bytes");
}

TEST(OutOfMemoryDeathTest, failedReallocNamesTheOldBlockAndSize)
{
  EXPECT_EXIT(
      {
        void *p = main_allocator->alloc(8);
        vnmem::heap_realloc = failing_realloc;
        main_allocator->realloc(p, 5000);
      },
      testing::ExitedWithCode(1), "Not enough memory in realloc\\(0x[0-9a-f]+,5000\\) call");
}

#ifndef VN_SANITIZE
// AddressSanitizer aborts on an impossible request itself, so this case runs in the plain build only.
TEST(OutOfMemoryDeathTest, impossibleSizeReachesTheFatalPathWithTheWholeSize)
{
  EXPECT_EXIT(default_allocator->alloc(SIZE_MAX / 2), testing::ExitedWithCode(1),
              "Not enough memory to alloc 9223372036854775807 bytes");
}
#endif
