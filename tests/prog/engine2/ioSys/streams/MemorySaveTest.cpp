#include "engine2/ioSys/memIoSave.h"

#include "exactAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The written data as a reader of the chain sees it: each chunk's used bytes up to the first unused chunk.
std::string chain_data(const MemorySaveCB &s)
{
  std::string out;
  for (const MemorySaveCB::Chunk *c = s.getMem(); c && c->used; c = c->next)
    out.append(reinterpret_cast<const char *>(c->data()), c->used);
  return out;
}

std::vector<int> capacities(const MemorySaveCB &s)
{
  std::vector<int> caps;
  int expectOfs = 0;
  for (const MemorySaveCB::Chunk *c = s.getMem(); c; c = c->next)
  {
    EXPECT_EQ(c->offset, expectOfs) << "chunks must follow each other without gaps";
    expectOfs += c->capacity;
    caps.push_back(c->capacity);
  }
  return caps;
}

std::string pattern(size_t n)
{
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = (char)(i * 131 + 7);
  return s;
}
} // namespace

TEST(MemorySaveTest, chunkSizesFollowTheShortfall)
{
  ExactAllocator a;
  {
    MemorySaveCB s(16384, &a);
    EXPECT_EQ(capacities(s), std::vector<int>({16384}));

    std::string first = pattern(100000);
    s.write(first.data(), (int)first.size());
    EXPECT_EQ(capacities(s), std::vector<int>({16384, 83616}));
    EXPECT_EQ(s.tell(), 100000);

    std::string big = pattern(20 << 20);
    s.write(big.data(), (int)big.size());
    EXPECT_EQ(capacities(s), std::vector<int>({16384, 83616, 0x800000, 0x800000, (20 << 20) - 2 * 0x800000}));
    EXPECT_EQ(s.getSize(), 100000 + (20 << 20));
    EXPECT_EQ(chain_data(s), first + big);
  }
  EXPECT_EQ(a.live, 0);
}

TEST(MemorySaveTest, smallShortfallGrowsByTheStep)
{
  ExactAllocator a;
  MemorySaveCB s(16, &a);
  std::string d = pattern(20);
  s.write(d.data(), 20);
  EXPECT_EQ(capacities(s), std::vector<int>({16, 0x4000}));
  EXPECT_EQ(chain_data(s), d);
}

TEST(MemorySaveTest, seekPastTheEndLeavesZeroBytes)
{
  ExactAllocator a;
  MemorySaveCB s(16384, &a);
  s.seekTo(100);
  s.write("abcd", 4);
  s.seekFromEnd(0);
  EXPECT_EQ(s.tell(), 104);
  EXPECT_EQ(chain_data(s), std::string(100, '\0') + "abcd");

  // Seeking beyond the capacity grows the chain; the skipped bytes across chunks read as zero too.
  s.seekTo(40000);
  s.write("Z", 1);
  std::string expect = std::string(100, '\0') + "abcd" + std::string(40000 - 104, '\0') + "Z";
  EXPECT_EQ(chain_data(s), expect);
  s.seekTo(-5);
  EXPECT_EQ(s.tell(), 0);
}

TEST(MemorySaveTest, writeEndingAtAChunkEndIsFoundAgain)
{
  ExactAllocator a;
  MemorySaveCB s(8, &a);
  s.write("01234567", 8); // fills the only chunk exactly
  s.write("89", 2);       // grows and continues in the new chunk
  EXPECT_EQ(chain_data(s), "0123456789");

  MemorySaveCB t(8, &a);
  t.write("01234567", 8);
  t.seekTo(2);
  t.write("ab", 2);
  t.seekFromEnd(0);
  EXPECT_EQ(t.tell(), 8);
  t.seekTo(8); // exactly the capacity: stays on the last chunk
  t.write("XY", 2);
  EXPECT_EQ(chain_data(t), "01ab4567XY");
  t.seekFromEnd(-3);
  EXPECT_EQ(t.tell(), 7);
}

TEST(MemorySaveTest, rewritesAcrossChunkBoundaries)
{
  ExactAllocator a;
  MemorySaveCB s(4, &a);
  std::string d = pattern(0x4000 + 10);
  s.write(d.data(), (int)d.size());
  s.seekTo(2);
  s.write("XXXXXX", 6); // spans the first and second chunk
  d.replace(2, 6, "XXXXXX");
  EXPECT_EQ(chain_data(s), d);
  EXPECT_EQ(s.writeSome("yy", 2), 2);
}
