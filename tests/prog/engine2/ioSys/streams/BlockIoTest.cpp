/*
 * Checks the block framing of the memory streams: a begin call reserves a four-byte little-endian
 * length, the end call fills it in, and on loading the end call jumps to the block's end wherever
 * the reader stands. Blocks nest, so begin and end calls must pair up, and blockDepth tells how
 * many are open. The bytes come from MemorySaveCB through saved() or from hand-written arrays that
 * InPlaceMemLoadCB reads in place. Failing calls go through stream_error, which hands back the
 * exception so that its text and position can be checked.
 */
#include "engine2/ioSys/memIoLoad.h"
#include "engine2/ioSys/memIoSave.h"

#include "streamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
std::vector<unsigned char> saved(const MemorySaveCB &s)
{
  std::vector<unsigned char> out;
  // A chunk with used equal to 0 ends the data, even if more chunks are linked behind it.
  for (const MemorySaveCB::Chunk *c = s.getMem(); c && c->used; c = c->next)
    out.insert(out.end(), c->data(), c->data() + c->used);
  return out;
}
} // namespace

TEST(BlockIoTest, nestedAndTaggedBlocksAreLengthPrefixed)
{
  MemorySaveCB s(64);
  s.beginBlock();
  s.write("0123456789", 10);
  s.endBlock();
  s.beginTaggedBlock(0x44434241); // "ABCD"
  s.write("xy", 2);
  s.beginBlock();
  s.write("z", 1);
  EXPECT_EQ(s.blockDepth(), 2);
  s.endBlock();
  s.endBlock();
  EXPECT_EQ(s.blockDepth(), 0);

  const std::vector<unsigned char> expect = {
      0x0A, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', // 10-byte block
      0x0B, 0, 0, 0, 'A', 'B', 'C', 'D', 'x', 'y',                     // tagged block: tag + 2 + inner 5
      0x01, 0, 0, 0, 'z'};
  EXPECT_EQ(saved(s), expect);

  InPlaceMemLoadCB in(expect.data(), (int)expect.size());
  EXPECT_EQ(in.beginBlock(), 10);
  EXPECT_EQ(in.blockLength(), 10);
  char c;
  in.read(&c, 1); // consume part of the payload only
  EXPECT_EQ(in.blockRemaining(), 9);
  // The block began at 0, so its payload runs from 4 to 14; the end call skips the nine unread
  // bytes.
  in.endBlock();
  EXPECT_EQ(in.tell(), 14);
  EXPECT_EQ(in.beginTaggedBlock(), 0x44434241u);
  EXPECT_EQ(in.blockLength(), 11);
  // The length of 11 counts the four-byte tag, which beginTaggedBlock has already read, so 11 - 4
  // = 7 bytes remain: "xy" and the inner block's 4 + 1.
  EXPECT_EQ(in.blockRemaining(), 7);
  in.seekBy(2);
  EXPECT_EQ(in.beginBlock(), 1);
  EXPECT_EQ(in.blockDepth(), 2);
  in.endBlock();
  in.endBlock();
  EXPECT_EQ(in.tell(), (int)expect.size());
  EXPECT_EQ(in.blockDepth(), 0);
}

TEST(BlockIoTest, endBlockMovesBackWhenTheReaderOverran)
{
  const unsigned char data[] = {2, 0, 0, 0, 'a', 'b', 'c', 'd'};
  InPlaceMemLoadCB in(data, sizeof(data));
  in.beginBlock();
  char buf[3];
  in.read(buf, 3);
  // The payload is bytes 4 and 5, but three bytes were read, so the reader stands at 7 and the
  // count is 2 - 3 = -1.
  EXPECT_EQ(in.blockRemaining(), -1);
  in.endBlock();
  EXPECT_EQ(in.tell(), 6);
}

TEST(BlockIoTest, zeroLengthBlock)
{
  const unsigned char data[] = {0, 0, 0, 0, 'x'};
  InPlaceMemLoadCB in(data, sizeof(data));
  EXPECT_EQ(in.beginBlock(), 0);
  EXPECT_EQ(in.blockLength(), 0);
  EXPECT_EQ(in.blockRemaining(), 0);
  in.endBlock();
  EXPECT_EQ(in.tell(), 4);
}

TEST(BlockIoTest, loadErrorsCarryTheStreamPosition)
{
  const unsigned char data[] = {'p', 'p', 0xFF, 0xFF, 0xFF, 0xFF, 'q'};
  InPlaceMemLoadCB in(data, sizeof(data));

  struct Case
  {
    const char *what;
    int startPos;
    std::function<void()> op;
    const char *desc;
    int pos;
  } cases[] = {
      {"negative length", 2, [&] { in.beginBlock(); }, "bad block header", 6},
      {"negative tagged length", 2, [&] { in.beginTaggedBlock(); }, "bad block header", 6},
      {"end without begin", 1, [&] { in.endBlock(); }, "endBlock without beginBlock", 1},
      {"length without block", 3, [&] { in.blockLength(); }, "block not begun", 3},
      {"remaining without block", 5, [&] { in.blockRemaining(); }, "block not begun", 5},
      {"length field cut short", 5, [&] { in.beginBlock(); }, "read error", 5},
  };
  for (const Case &c : cases)
  {
    // The cases share one stream, and a bad header leaves it at 6, so each case sets its own
    // start. The four 0xFF bytes at 2 read as -1, which is refused.
    in.seekTo(c.startPos);
    LoadErr e = stream_error<LoadErr>(c.op);
    EXPECT_STREQ(e.excDesc, c.desc) << c.what;
    EXPECT_EQ(e.position, c.pos) << c.what;
    EXPECT_EQ(in.blockDepth(), 0) << c.what;
  }
  // The bad header has consumed the length field; the other failures did not move.
  in.seekTo(1);
  stream_error<LoadErr>([&] { in.endBlock(); });
  EXPECT_EQ(in.tell(), 1);
}

TEST(BlockIoTest, failedTaggedBeginLeavesNoBlockOpen)
{
  // The length field is there, the tag is cut short.
  const unsigned char data[] = {4, 0, 0, 0, 'A', 'B'};
  InPlaceMemLoadCB in(data, sizeof(data));
  LoadErr e = stream_error<LoadErr>([&] { in.beginTaggedBlock(); });
  EXPECT_STREQ(e.excDesc, "read error");
  EXPECT_EQ(e.position, 4);
  EXPECT_EQ(in.blockDepth(), 0);

  // An output stream that fills up after 6 bytes, as a full disk would.
  class LimitedSave : public MemorySaveCB
  {
  public:
    void write(const void *ptr, int size) override
    {
      // tell() + size is the position after the write: four length bytes pass, but a four-byte tag
      // on top would reach 8.
      if (tell() + size > 6) throw SaveException("write error", tell());
      MemorySaveCB::write(ptr, size);
    }
  } out;
  SaveErr se = stream_error<SaveErr>([&] { out.beginTaggedBlock(0x44434241); });
  EXPECT_STREQ(se.excDesc, "write error");
  EXPECT_EQ(out.blockDepth(), 0);
  stream_error<SaveErr>([&] { out.endBlock(); });
}

TEST(BlockIoTest, corruptLengthPastTheDataFailsAtEndBlock)
{
  const unsigned char data[] = {0xF0, 0xFF, 0xFF, 0x7F, 'a'};
  InPlaceMemLoadCB in(data, sizeof(data));
  // The length is positive as an int, so the header is accepted although only one payload byte
  // exists; the failure comes when endBlock seeks to 4 + 0x7FFFFFF0.
  EXPECT_EQ(in.beginBlock(), 0x7FFFFFF0);
  EXPECT_GT(in.blockRemaining(), 0);
  LoadErr e = stream_error<LoadErr>([&] { in.endBlock(); });
  EXPECT_STREQ(e.excDesc, "seek ofs out of range");
  EXPECT_EQ(in.blockDepth(), 1) << "a failed endBlock keeps the block";
}

TEST(BlockIoTest, saveEndBlockWithoutBeginThrows)
{
  MemorySaveCB s(16);
  s.write("abc", 3);
  SaveErr e = stream_error<SaveErr>([&] { s.endBlock(); });
  EXPECT_STREQ(e.excDesc, "block not begun");
  EXPECT_EQ(e.position, 3);
  EXPECT_EQ(e.excCode, TalunException::KIND_SAVE);
  EXPECT_EQ(s.tell(), 3);
}

TEST(BlockIoTest, manyNestedBlocksGrowTheStack)
{
  MemorySaveCB s(16);
  for (int i = 0; i < 20; i++) s.beginBlock();
  EXPECT_EQ(s.blockDepth(), 20);
  for (int i = 0; i < 20; i++) s.endBlock();
  std::vector<unsigned char> bytes = saved(s);
  ASSERT_EQ(bytes.size(), 80u);
  InPlaceMemLoadCB in(bytes.data(), (int)bytes.size());
  // Each block holds just the lengths of the blocks inside it: the outermost has 19 * 4 = 76
  // bytes, the innermost 0. They all end at 80.
  for (int i = 0; i < 20; i++) EXPECT_EQ(in.beginBlock(), 4 * (19 - i));
  for (int i = 0; i < 20; i++) in.endBlock();
  EXPECT_EQ(in.tell(), 80);
}
