/*
 * Checks the parts of the stream interface that need no real storage: write_zeros, the default
 * writeSome and the exception classes. RecordingSave stands in for an output stream and keeps the
 * size and bytes of its writes, so a test can see how a call was split up.
 */
#include "engine2/ioSys/genIo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Output stream that records the size of every write; it can be told to fail writes.
class RecordingSave : public IGenSave
{
public:
  std::vector<int> writes;
  std::vector<unsigned char> bytes;
  bool failWrites = false;

  void write(const void *ptr, int size) override
  {
    // Throws before anything is recorded, so a failed write leaves writes and bytes unchanged.
    if (failWrites) throw SaveException("write error", (int)bytes.size());
    writes.push_back(size);
    bytes.insert(bytes.end(), (const unsigned char *)ptr, (const unsigned char *)ptr + size);
  }
  int tell() override { return (int)bytes.size(); }
  void seekTo(int) override {}
  void seekFromEnd(int) override {}
  const char *targetName() override { return "rec"; }
  void beginBlock() override {}
  void beginTaggedBlock(unsigned) override {}
  void endBlock() override {}
  int blockDepth() override { return 0; }
  void flush() override {}
};

// Kept out of line so that the throw happens in a stack frame of its own.
[[gnu::noinline]] void throw_load()
{
  throw IGenLoad::LoadException("read error", 42);
}
} // namespace

TEST(GenIoTest, writeZerosSplitsIntoPiecesOf32K)
{
  struct Case
  {
    int n;
    std::vector<int> writes;
  } cases[] = {
      {0, {}}, {-3, {}}, {1, {1}}, {32768, {32768}}, {32769, {32768, 1}}, {65536 + 5, {32768, 32768, 5}}};
  for (const Case &c : cases)
  {
    RecordingSave s;
    // For 65541 the pieces are 32768, 32768 and 5; zero and negative counts make no write call at
    // all.
    write_zeros(s, c.n);
    EXPECT_EQ(s.writes, c.writes) << c.n;
    for (unsigned char b : s.bytes) ASSERT_EQ(b, 0);
  }
}

TEST(GenIoTest, defaultWriteSomeReturnsTheRequestedCountOrThrows)
{
  RecordingSave s;
  // RecordingSave does not override writeSome, so this runs the inherited one, which reaches
  // write.
  EXPECT_EQ(s.writeSome("abc", 3), 3);
  s.failWrites = true;
  EXPECT_THROW(s.writeSome("abc", 3), IGenSave::SaveException);
}

TEST(GenIoTest, exceptionsCarryKindDescriptionPositionAndStack)
{
  static const char *const desc = "read error";
  try
  {
    throw_load();
    FAIL();
  }
  catch (const TalunException &base)
  {
    EXPECT_EQ(base.excCode, TalunException::KIND_LOAD);
    const auto &e = dynamic_cast<const IGenLoad::LoadException &>(base);
    EXPECT_EQ(e.position, 42);
    EXPECT_STREQ(e.excDesc, desc);

    // A copy shares the description text and keeps the stack.
    IGenLoad::LoadException copy = e;
    // EXPECT_EQ compares the two pointers, not the text, so the copy must hold the same address.
    EXPECT_EQ(copy.excDesc, e.excDesc);
    EXPECT_EQ(copy.position, 42);
    int frames = 0;
    while (frames < TalunException::STACK_DEPTH && copy.callStack[frames] != (void *)~(uintptr_t)0) frames++;
    EXPECT_GT(frames, 0) << "the throw point's stack is captured";
    for (int i = frames; i < TalunException::STACK_DEPTH; i++)
      EXPECT_EQ(copy.callStack[i], (void *)~(uintptr_t)0) << "unused entries are all ones";
  }

  IGenSave::SaveException se("write error", 7);
  EXPECT_EQ(se.excCode, TalunException::KIND_SAVE);
  EXPECT_EQ(se.position, 7);
}
