/*
 * Packs 10000 equal characters with deflate and unpacks them with inflate, while mem_stats shows
 * that the packing stream takes its memory from the engine heap and gives it all back.
 */
#include "engine2/memory/memStats.h"
#include "engine2/memory/zlibAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ZlibAllocTest, streamMemoryComesFromTheEngineHeap)
{
  std::string text(10000, 'x');
  unsigned char packed[1024];
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  // Must follow the memset, which would wipe these settings, and precede deflateInit, which
  // already allocates.
  zlib_use_engine_allocator(zs);
  auto ptrs_before = mem_stats.pointersNow.load();
  auto mallocs_before = mem_stats.mallocCalls.load();
  ASSERT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
  EXPECT_GT(mem_stats.mallocCalls.load(), mallocs_before);
  zs.next_in = (Bytef *)text.data();
  zs.avail_in = (uInt)text.size();
  zs.next_out = packed;
  zs.avail_out = sizeof(packed);
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  size_t packed_size = sizeof(packed) - zs.avail_out;
  deflateEnd(&zs);
  EXPECT_EQ(mem_stats.pointersNow.load(), ptrs_before);

  std::string out(text.size(), 0);
  // Clears the finished stream for reuse, so the allocator has to be set again.
  memset(&zs, 0, sizeof(zs));
  zlib_use_engine_allocator(zs);
  ASSERT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = packed;
  zs.avail_in = (uInt)packed_size;
  zs.next_out = (Bytef *)out.data();
  zs.avail_out = (uInt)out.size();
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  inflateEnd(&zs);
  EXPECT_EQ(out, text);
}
