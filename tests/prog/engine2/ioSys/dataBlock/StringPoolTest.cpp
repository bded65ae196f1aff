// The string pool of a tree: references, in-place rewrites, chunk growth and failing chunk allocations.
#include "dataBlockTestSupport.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace
{
struct MapDeleter
{
  void operator()(DataBlockNM *nm) const { nm->release(); }
};
using MapPtr = std::unique_ptr<DataBlockNM, MapDeleter>;

MapPtr new_map(IMemAlloc *a = main_allocator)
{
  return MapPtr(DataBlockNM::create(a, 0, true));
}

constexpr uint32_t chunk_of(uint32_t ref)
{
  return ref >> 14;
}
constexpr uint32_t offset_of(uint32_t ref)
{
  return ref & 0x3FFF;
}
} // namespace

TEST(StringPoolTest, storeAndRewriteTable)
{
  MapPtr nm = new_map();
  // Each step stores a text over the previous step's reference.
  struct Step
  {
    const char *text;
    bool sameRef; // the previous slot is reused
  };
  const Step steps[] = {
      {"abcdefgh", false},      // first store: a new 4-aligned slot
      {"abcdefgh", true},       // equal length
      {"abc", true},            // shorter: written in place, the rest zeroed
      {"abcdefg", true},        // longer again, within the room left by the first text
      {"abcdefghijk", true},    // fills the slot's padding too (12 bytes)
      {"abcdefghijklm", false}, // longer than the slot: a new slot
      {"", false},              // empty: reference 0
  };
  uint32_t ref = 0;
  for (const Step &s : steps)
  {
    const uint32_t prev = ref;
    ref = nm->storeString(s.text, prev);
    EXPECT_STREQ(nm->stringAt(ref), s.text) << s.text;
    if (*s.text)
    {
      EXPECT_EQ(ref == prev, s.sameRef) << s.text;
      EXPECT_EQ(chunk_of(ref), 1u);
      EXPECT_EQ(offset_of(ref) % 4, 0u);
    }
  }
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(nm->storeString(nullptr, 0), 0u);
  ASSERT_NE(nm->stringAt(0), nullptr);
  EXPECT_STREQ(nm->stringAt(0), "");
  EXPECT_STREQ(nm->stringAt((9u << 14) | 4), ""); // a chunk that does not exist
}

TEST(StringPoolTest, shortenedSlotIsZeroFilledBehindTheText)
{
  MapPtr nm = new_map();
  const uint32_t a = nm->storeString("0123456789", 0);
  const uint32_t b = nm->storeString("next", 0);
  EXPECT_EQ(nm->storeString("xy", a), a);
  const char *p = nm->stringAt(a);
  for (int i = 2; i < 12; i++) EXPECT_EQ(p[i], '\0') << i;
  EXPECT_STREQ(nm->stringAt(b), "next");
  // The slot can grow back to its full room, but not into the next slot.
  EXPECT_EQ(nm->storeString("0123456789A", a), a);
  EXPECT_NE(nm->storeString("0123456789AB", a), a);
  EXPECT_STREQ(nm->stringAt(b), "next");
}

TEST(StringPoolTest, chunksGrowAndLongTextsGetTheirOwnChunk)
{
  MapPtr nm = new_map();
  EXPECT_EQ(nm->chunkCount(), 1);
  EXPECT_EQ(nm->chunkCapacity(1), 1024u);

  // 100-byte texts: the first chunk takes 10 of them, then a 16384-byte chunk is added.
  std::string t(99, 'q');
  uint32_t refs[12];
  for (int i = 0; i < 12; i++)
  {
    t[0] = char('a' + i);
    refs[i] = nm->storeString(t.c_str(), 0);
  }
  EXPECT_EQ(chunk_of(refs[9]), 1u);
  EXPECT_EQ(chunk_of(refs[10]), 2u);
  EXPECT_EQ(offset_of(refs[10]), 0u);
  EXPECT_EQ(nm->chunkCapacity(2), 16384u);
  for (int i = 0; i < 12; i++) EXPECT_EQ(nm->stringAt(refs[i])[0], char('a' + i));

  // A text whose size with terminator exceeds 16380 bytes: offset 0 of a new chunk of that size + 4.
  std::string big(16381, 'L');
  const uint32_t r = nm->storeString(big.c_str(), 0);
  EXPECT_EQ(chunk_of(r), 3u);
  EXPECT_EQ(offset_of(r), 0u);
  EXPECT_EQ(nm->chunkCapacity(3), 16382u + 4u);
  EXPECT_EQ(nm->stringAt(r), big);
  // Small texts still go to the first chunk with room (first fit).
  EXPECT_EQ(chunk_of(nm->storeString("tiny", 0)), 1u);
}

TEST(StringPoolTest, firstFitOverManyChunksPlacesEveryTextWhereAModelDoes)
{
  // Texts and names of every size, from a few bytes to more than a chunk, over hundreds of chunks: each
  // goes to the first chunk along the chain whose room takes it (names unaligned, texts at a multiple of
  // 4), or to a new chunk at the end, exactly as in a model that tries the chunks one by one.
  MapPtr nm = new_map();
  struct Chunk
  {
    uint32_t cap, used;
  };
  std::vector<Chunk> model{{1024, 0}};
  auto place = [&](uint32_t n, uint32_t a, uint32_t &chunk, uint32_t &offset)
  {
    const uint32_t size = (n + a - 1) / a * a;
    for (size_t i = 0; i < model.size(); i++)
    {
      const uint32_t off = (model[i].used + a - 1) / a * a;
      if (off + size < model[i].cap && off < 0x4000)
      {
        model[i].used = off + size;
        chunk = uint32_t(i + 1), offset = off;
        return;
      }
    }
    model.push_back({n + a > 16384 ? n + a : 16384, size});
    chunk = uint32_t(model.size()), offset = 0;
  };

  std::mt19937 rng(59);
  for (int i = 0; i < 4000; i++)
  {
    const uint32_t r = rng() % 100;
    // Mostly short texts, some of a few kilobytes, a few longer than a chunk.
    const size_t len = r < 80 ? 1 + rng() % 40 : r < 97 ? 100 + rng() % 6000 : 16000 + rng() % 3000;
    std::string text(len, char('a' + i % 26));
    text += std::to_string(i); // unique, so that names are always new
    uint32_t chunk, offset;
    if (i % 3 == 0)
    {
      place(uint32_t(text.size() + 1), 1, chunk, offset);
      const char *copy = static_cast<const char *>(nm->poolAlloc(int(text.size() + 1), 1));
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(copy, nm->stringAt((chunk << 14) | offset)) << i;
    }
    else
    {
      place(uint32_t(text.size() + 1), 4, chunk, offset);
      const uint32_t ref = nm->storeString(text.c_str(), 0);
      ASSERT_EQ(chunk_of(ref), chunk) << i;
      ASSERT_EQ(offset_of(ref), offset) << i;
      ASSERT_EQ(nm->stringAt(ref), text) << i;
    }
  }
  EXPECT_EQ(nm->chunkCount(), int(model.size()));
  EXPECT_GT(model.size(), 200u);
}

TEST(StringPoolTest, resetPoolCoversTheSizeAndAlwaysMakesOneChunk)
{
  MapPtr nm = new_map();
  nm->addNameId("name");
  nm->setSrcFileName("file.blk");
  nm->resetPool(40000);
  EXPECT_TRUE(nm->isEmpty());
  EXPECT_EQ(nm->getSrcFileName(), nullptr);
  EXPECT_EQ(nm->chunkCount(), 3);
  EXPECT_EQ(nm->chunkCapacity(1), 16384u);
  EXPECT_EQ(nm->chunkCapacity(3), 40000u - 2 * 16384u);

  // A stored file may announce a pool of 0 bytes: the map must still take names and strings.
  nm->resetPool(0);
  EXPECT_EQ(nm->chunkCount(), 1);
  EXPECT_TRUE(nm->hasPool());
  EXPECT_GE(addNameId(nm.get(), "after"), 0);
  EXPECT_STREQ(nm->stringAt(nm->storeString("value", 0)), "value");
}

TEST(StringPoolTest, failedChunkAllocationIsReportedAndNeverUsed)
{
  DataBlockSwitches sw;
  EngineLogCapture log;
  CountingAlloc ca;
  {
    DataBlock blk(&ca, 0);
    ca.failAllocOrNull = true;
    std::string big(3000, 'b');
    const int i = blk.setStr("big", big.c_str());
    ASSERT_GE(i, 0); // the name fits the first chunk; the value needs a new one
    EXPECT_STREQ(blk.getStr(i), "");
    EXPECT_TRUE(log.contains("DataBlock: cannot allocate a string pool chunk of 16384 bytes"));

    std::string long_name(2000, 'n');
    EXPECT_EQ(blk.addInt(long_name.c_str(), 1), -1);
    EXPECT_EQ(blk.getNameId(long_name.c_str()), -1);

    ca.failAllocOrNull = false;
    EXPECT_GE(blk.setStr("big", big.c_str()), 0);
    EXPECT_EQ(blk.getStr("big", nullptr), big);
  }
  EXPECT_EQ(ca.live.load(), 0);
}

TEST(StringPoolTest, allocatorFacadeServesOnlyPoolBytes)
{
  AssertRecorder asserts;
  MapPtr nm = new_map();
  IMemAlloc *a = nm.get();
  void *p = a->alloc(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a->blockSize(p), 0u);
  EXPECT_FALSE(a->isExhausted());
  a->free(p); // pool memory returns only with the pool
  void *raw = &raw;
  EXPECT_EQ(a->allocAligned(8, 16, &raw), nullptr);
  EXPECT_FALSE(a->expand(p, 10));
  EXPECT_EQ(a->realloc(p, 10), nullptr);
  a->shrink(p, 1);
  EXPECT_EQ(asserts.list().size(), 4u);
  for (const auto &f : asserts.list()) EXPECT_EQ(f.fmt, "n/a");
}
