#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>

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
} // namespace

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
