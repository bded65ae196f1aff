// Binary BLK: the fixtures of every version and byte order against their text twin, header errors
// with their exact messages, and malformed payloads.
#include "blkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Little-endian payload builder for hand-made binary BLK.
struct Bytes
{
  std::string s;
  // The cast keeps just the low eight bits, so u16 and u32 can pass wider values down unmasked and
  // shift for the rest. u32(0x01020304) appends 04 03 02 01 on a host of either byte order.
  Bytes &u8(uint32_t v) { return s.push_back(char(v)), *this; }
  Bytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes &u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes &raw(const std::string &b) { return s += b, *this; }
  // Pads relative to from, not to the start of the buffer, because a table is aligned from its own
  // first counted byte. With 7 bytes after from it adds one zero; with 8 it adds none.
  Bytes &pad4(size_t from)
  {
    while ((s.size() - from) % 4) s.push_back('\0');
    return *this;
  }
};

std::string bbf(uint32_t format, const std::string &payload, int extra_len = 0)
{
  // The explicit length 4 keeps the leading zero byte, which would otherwise end the string at
  // once. A nonzero extra_len makes the length field promise more bytes than follow, for cases
  // that need a truncated stream.
  return Bytes()
      .raw(std::string("\0BBF", 4))
      .u32(format)
      .u32(uint32_t(payload.size() + extra_len))
      .raw(payload)
      .s;
}

// Version 2 name table with one bucket holding the given names.
Bytes v2_names(std::initializer_list<std::string> names)
{
  Bytes b;
  b.u32(uint32_t(names.size()));
  // The total count stays outside the padded part. For {"a"} the part after it is 2 + 2 + 2 + 1 =
  // 7 bytes, padded to 8, so the whole table takes 12. All lengths come first, then all the
  // characters.
  const size_t from = b.s.size();
  b.u16(1).u16(uint32_t(names.size()));
  for (const std::string &n : names) b.u16(uint32_t(n.size()));
  for (const std::string &n : names) b.raw(n);
  return b.pad4(from);
}

// Version 3 name table: count width 1, bucket count `buckets`, the names in order.
Bytes v3_names(uint32_t buckets, std::initializer_list<std::string> names)
{
  Bytes b;
  // Taken before the first word, so unlike version 2 the padding counts the whole table: {"a"}
  // gives 2 + 1 + 1 + 1 = 5 bytes, padded to 8. Each length stands directly before its name and
  // must fit one byte.
  const size_t from = b.s.size();
  b.u16(1u << 14 | buckets).u8(uint32_t(names.size()));
  for (const std::string &n : names) b.u8(uint32_t(n.size())).raw(n);
  return b.pad4(from);
}

// Version 3 string table with the strings in order.
Bytes v3_strings(std::initializer_list<std::string> strings)
{
  std::string data;
  for (const std::string &s : strings) data += char(s.size()) + s;
  Bytes b;
  // The top two bits hold the count width and the rest the data size, which leaves out the count
  // byte and the padding. {"x"} has a size of 2, yet 3 bytes follow the word and are padded to 4.
  b.u32(1u << 30 | uint32_t(data.size()));
  const size_t from = b.s.size();
  return b.u8(uint32_t(strings.size())).raw(data).pad4(from);
}

uint32_t param(uint32_t name_id, int type, bool bit = false)
{
  // The name id must stay below 1 << 24 or it would run into the type. A bool carries its value in
  // bit 31 and takes no value word after the parameter list, while an int does.
  return name_id | uint32_t(type) << 24 | (bit ? 1u << 31 : 0);
}
} // namespace

TEST(BlkBinaryTest, everyVersionAndByteOrderLoadsTheTextTwin)
{
  DataBlockSwitches sw;
  DataBlock text;
  ASSERT_TRUE(text.load(fixture_path("tree.blk").c_str()));
  // Comparing the saved text checks names, types, values and order of the whole tree at once, so
  // each binary fixture must give exactly what the text fixture gives.
  const std::string expected = blk_text(text);
  for (const char *name : {"tree_v1_le.bin", "tree_v1_be.bin", "tree_v2_le.bin", "tree_v2_be.bin",
                           "tree_v3_le.bin", "tree_v3_be.bin"})
  {
    SCOPED_TRACE(name);
    DataBlock blk;
    ASSERT_TRUE(blk.load(fixture_path(name).c_str()));
    EXPECT_TRUE(blk.isValid());
    EXPECT_EQ(blk_text(blk), expected);
    EXPECT_EQ(blk.messageFileName(), fixture_path(name));
    // 0xFF000080 in the file: red 255, alpha 128.
    EXPECT_EQ(blk.getE3dcolor(blk.findParam(blk.getNameId("tint"))).u, 0x80FF0000u);
    // The nullptr default tells a stored empty string from a missing parameter: if "empty" were
    // lost in loading, the result would be null and not "".
    EXPECT_STREQ(blk.getStr("empty", nullptr), "");
    const DataBlock *w = blk.getBlockByName(blk.getNameId("window"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getInt("width", 0), 800);
  }
}

TEST(BlkBinaryTest, headerErrorsHaveTheirMessages)
{
  struct HeaderCase
  {
    std::string bytes;
    const char *message;
  };
  // A sound version 2 payload of 28 bytes: 12 of names, 4 for no strings, 4 for the counts of one
  // parameter and no sub-blocks, 4 for the parameter and 4 for its value 5. The cases below damage
  // it or its header.
  const std::string payload =
      v2_names({"a"}).u32(0).u16(1).u16(0).u32(param(0, DataBlock::TYPE_INT)).u32(5).s;
  // Literals with zero bytes carry their length, or they would be cut short. In the truncated case
  // 26 payload bytes follow a length field of 28; in the case before it the field says 29 and the
  // extra "x" is really there, so only the unread byte is wrong.
  const HeaderCase cases[] = {
      {std::string("blk \0"
                   "1.1"
                   "abcd",
                   12),
       "[E] obsolete binary BLK: format 1.1, <mem.blk>"},
      {bbf(4, payload), "[E] wrong format: 4, required 3, <mem.blk>"},
      {bbf(0xFFFF, payload), "[E] wrong format: 65535, required 3, <mem.blk>"},
      {bbf(0, payload), "[E] wrong format: 0, required 3, <mem.blk>"},
      {Bytes().raw(std::string("\0BBZ", 4)).u32(0).u32(0).s,
       "[E] wrong format:  BBZ, unpackHandler not installed"},
      {Bytes().raw(std::string("\0BBz", 4)).u32(0).u32(0).s,
       "[E] wrong format:  BBz, unpackHandler not installed"},
      // L one byte beyond what the tables and blocks consume, although every part reads well.
      {bbf(2, payload + "x", 0).substr(0, 8) + Bytes().u32(uint32_t(payload.size() + 1)).s + payload + "x",
       "[E] BLK read error: 'mem.blk'"},
      // The payload ends before the root body is complete.
      {bbf(2, payload.substr(0, payload.size() - 2), 2), "[E] BLK read error: 'mem.blk'"},
      // A zero byte first and no known header is no text.
      {std::string("\0XYZ"
                   "abcdefgh",
                   12),
       "[E] BLK read error: 'mem.blk'"},
      {std::string("\0ab", 3), "[E] BLK read error: 'mem.blk'"},
  };
  DataBlockSwitches sw;
  for (const HeaderCase &c : cases)
  {
    SCOPED_TRACE(c.message);
    DataBlock blk;
    // Gives the block old content, so that the check after the load can show that a failed load
    // leaves neither the parameter nor its name behind.
    blk.addInt("stale", 1);
    EngineLogCapture log;
    EXPECT_FALSE(load_blk_stream(blk, c.bytes));
    EXPECT_FALSE(blk.isValid());
    EXPECT_TRUE(log.contains(c.message)) << log.text();
    EXPECT_EQ(blk.getNameId("stale"), -1);
  }

  // The counterpart of the cases above: the undamaged payload loads, so their failures come from
  // the change each one makes and not from the hand-made bytes.
  DataBlock blk;
  EXPECT_TRUE(load_blk_stream(blk, bbf(2, payload)));
  EXPECT_EQ(blk.getInt("a", 0), 5);
}

TEST(BlkBinaryTest, headerErrorIsFatalWithTheSwitchOn)
{
  DataBlockSwitches sw;
  // Set before EXPECT_DEATH, because the statement runs in a child process that needs the switch
  // on to die. The parent only matches the child's error output against the pattern.
  DataBlock::fatalIfLoadFails = true;
  EXPECT_DEATH(
      {
        DataBlock blk;
        load_blk_stream(blk, bbf(4, "xxxx"));
      },
      "wrong format: 4, required 3");
}

TEST(BlkBinaryTest, textInBinaryWrapperAndShortStreams)
{
  DataBlockSwitches sw;
  DataBlock blk;
  const std::string text = "a:i=7\nb{ c:t=\"x\" }\n";
  // The length field counts the text alone, not the four-byte tag that stands between it and the
  // text.
  ASSERT_TRUE(load_blk_stream(blk, Bytes()
                                       .raw(std::string("\0\0SB", 4))
                                       .u32(uint32_t(text.size()))
                                       .raw(std::string("\0blk", 4))
                                       .raw(text)
                                       .s));
  EXPECT_EQ(blk.getInt("a", 0), 7);
  // A wrapper that promises more than it holds fails without a message.
  EngineLogCapture log;
  EXPECT_FALSE(load_blk_stream(
      blk, Bytes().raw(std::string("\0\0SB", 4)).u32(0x7FFFFFF0).raw(std::string("\0blk", 4)).raw(text).s));
  EXPECT_FALSE(log.contains("[E]")) << log.text();

  // Fewer than 12 bytes are text from the start, after a byte-order mark.
  ASSERT_TRUE(load_blk_stream(blk, "a:i=3"));
  EXPECT_EQ(blk.getInt("a", 0), 3);
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the "a" of "a:i" is one. At 8 bytes this stream is still shorter than a header.
  ASSERT_TRUE(load_blk_stream(blk, "\xEF\xBB\xBF"
                                   "a:i=4"));
  EXPECT_EQ(blk.getInt("a", 0), 4);
  // Now the stream is longer than 12 bytes, so a full header can be read before the content proves
  // to be text. The mark must still be skipped and none of the bytes already read may be lost.
  ASSERT_TRUE(load_blk_stream(blk, "\xEF\xBB\xBF"
                                   "a:i=5\nlonger:t=\"text\"\n"));
  EXPECT_EQ(blk.getInt("a", 0), 5);
  EXPECT_STREQ(blk.getStr("longer", ""), "text");
}

TEST(BlkBinaryTest, headerIsReadFromTheStreamsCurrentPosition)
{
  DataBlockSwitches sw;
  const std::string bytes = std::string("junk!") + "a:i=9";
  InPlaceMemLoadCB cb(bytes.data(), int(bytes.size()));
  // Skips the five bytes of "junk!". A loader that went back to offset 0 would read the junk as
  // part of the text.
  cb.seekTo(5);
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromStream(cb, nullptr));
  EXPECT_EQ(blk.getInt("a", 0), 9);

  const std::string payload =
      v2_names({"a"}).u32(0).u16(1).u16(0).u32(param(0, DataBlock::TYPE_INT)).u32(6).s;
  const std::string bin = "12345678" + bbf(2, payload);
  InPlaceMemLoadCB cb2(bin.data(), int(bin.size()));
  // The same for a binary header, which here starts at offset 8. Sizes and positions in the
  // payload have to be taken from there and not from the start of the memory.
  cb2.seekTo(8);
  ASSERT_TRUE(blk.loadFromStream(cb2, nullptr));
  EXPECT_EQ(blk.getInt("a", 0), 6);
}

TEST(BlkBinaryTest, stringIndexMinusOneIsEmptyOnlyBeforeVersion3)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // The string table is empty, so index 0xFFFFFFFF can't refer to an entry and must be taken as
  // the empty string.
  const std::string v2 =
      v2_names({"s"}).u32(0).u16(1).u16(0).u32(param(0, DataBlock::TYPE_STRING)).u32(0xFFFFFFFF).s;
  ASSERT_TRUE(load_blk_stream(blk, bbf(2, v2)));
  EXPECT_STREQ(blk.getStr("s", nullptr), "");

  // Stops before the string index, so that each load below can append its own. The table holds one
  // string: index 0 finds "x", while 1 and -1 are both out of range.
  const std::string v3 =
      v3_names(1, {"s"}).raw(v3_strings({"x"}).s).u16(1).u16(0).u32(param(0, DataBlock::TYPE_STRING)).s;
  ASSERT_TRUE(load_blk_stream(blk, bbf(3, v3 + Bytes().u32(0).s)));
  EXPECT_STREQ(blk.getStr("s", nullptr), "x");
  EngineLogCapture log;
  EXPECT_FALSE(load_blk_stream(blk, bbf(3, v3 + Bytes().u32(0xFFFFFFFF).s)));
  EXPECT_FALSE(load_blk_stream(blk, bbf(3, v3 + Bytes().u32(1).s)));
  // Swaps the last four bytes, the index, for 0. With no strings in the table this fails, so in
  // version 2 just -1 is special and not every index that misses the table.
  EXPECT_FALSE(load_blk_stream(blk, bbf(2, v2.substr(0, v2.size() - 4) + Bytes().u32(0).s)));
}

TEST(BlkBinaryTest, version3NameTables)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // Count width 0: an empty table of 4 bytes; no strings; an empty root.
  ASSERT_TRUE(load_blk_stream(blk, bbf(3, Bytes().u16(0).u16(0).u32(0).u16(0).u16(0).s)));
  EXPECT_EQ(blk.paramCount(), 0);
  // A bucket count of 0 or one that is not a power of two fails.
  for (uint32_t buckets : {0u, 48u})
  {
    SCOPED_TRACE(buckets);
    const std::string p =
        v3_names(buckets, {"a"}).u32(0).u16(1).u16(0).u32(param(0, DataBlock::TYPE_INT)).u32(1).s;
    EXPECT_FALSE(load_blk_stream(blk, bbf(3, p)));
  }
  // Four buckets: "a" (djb2 177670, bucket 2) and "b" (bucket 3) have file ids 2 and 3, which the
  // 256-bucket tree map does not share; the bodies' ids are translated.
  const std::string p = v3_names(4, {"a", "b"})
                            .u32(0)
                            .u16(2)
                            .u16(1)
                            .u32(param(3, DataBlock::TYPE_INT))
                            .u32(param(2, DataBlock::TYPE_BOOL, true))
                            .u32(11)
                            .u32(2)
                            .u16(0)
                            .u16(0)
                            .s;
  // The payload lists two parameters, then the int's value 11, then the sub-block's name id 2 and
  // its empty body. The bool has no value word; a reader that expected one would take 11 for it
  // and lose its place.
  ASSERT_TRUE(load_blk_stream(blk, bbf(3, p)));
  // File id 3 must come out as "b" and file id 2 as "a", both for the bool and for the sub-block's
  // name, with the parameters in file order.
  EXPECT_EQ(blk_text(blk), "b:i=11\r\na:b=yes\r\n\r\na{\r\n}\r\n");
  // An id outside the file's table names nothing.
  const std::string bad = v3_names(4, {"a"}).u32(0).u16(1).u16(0).u32(param(6, DataBlock::TYPE_INT)).u32(1).s;
  EXPECT_FALSE(load_blk_stream(blk, bbf(3, bad)));
}

TEST(BlkBinaryTest, malformedPayloadsFailCleanly)
{
  DataBlockSwitches sw;
  struct Case
  {
    const char *what;
    std::string bytes;
  };
  // Limits are tried apart from sizes: 0x10000 names are too many in themselves, while 0xFFFF are
  // allowed but not present. Likewise 0x0FFFFFFF bytes of string data against 0x10000001. The last
  // case writes its header by hand, because bbf takes the length from the payload; as a signed
  // 32-bit number 0xFFFFFFF0 is -16.
  const Case cases[] = {
      {"name count beyond its limit", bbf(1, Bytes().u32(0x10000).s)},
      {"name count beyond the payload", bbf(1, Bytes().u32(0xFFFF).u16(5).s)},
      {"name longer than 32766", bbf(1, Bytes().u32(1).u16(32767).raw("x").pad4(4).s)},
      {"more names in the buckets than the total",
       bbf(2, Bytes().u32(1).u16(1).u16(2).u16(1).u16(1).raw("ab").s)},
      {"huge string data in a tiny payload",
       bbf(3, Bytes().u16(0).u16(0).u32(1u << 30 | 0x0FFFFFFF).u8(1).s)},
      {"string data beyond its limit", bbf(3, Bytes().u16(0).u16(0).u32(1u << 30 | 0x10000001).u8(1).s)},
      {"fewer strings than counted", bbf(3, Bytes().u16(0).u16(0).u32(1u << 30 | 2).u8(2).u8(1).raw("x").s)},
      {"string length past the data", bbf(3, Bytes().u16(0).u16(0).u32(1u << 30 | 2).u8(1).u8(5).raw("x").s)},
      {"invalid type code", bbf(2, v2_names({"a"}).u32(0).u16(1).u16(0).u32(param(0, 13)).u32(0).s)},
      {"type code 0", bbf(2, v2_names({"a"}).u32(0).u16(1).u16(0).u32(param(0, 0)).u32(0).s)},
      {"parameter count beyond the payload", bbf(2, v2_names({"a"}).u32(0).u16(0xFFFF).u16(0xFFFF).s)},
      {"sub-block without name", bbf(2, v2_names({"a"}).u32(0).u16(0).u16(1).u32(7).u16(0).u16(0).s)},
      {"length past the 32-bit positions", Bytes().raw(std::string("\0BBF", 4)).u32(2).u32(0xFFFFFFF0).s},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_FALSE(load_blk_stream(blk, c.bytes));
    EXPECT_FALSE(blk.isValid());
    // All the cases share one message, so the trace with c.what is what tells which of them
    // failed.
    EXPECT_TRUE(log.contains("BLK read error: 'mem.blk'")) << log.text();
  }
}

TEST(BlkBinaryTest, deepBlockNestingIsALoadError)
{
  DataBlockSwitches sw;
  Bytes body;
  // Each level is 8 bytes: no parameters, one sub-block and its name id 0. The empty body after
  // the loop closes the innermost block, so the payload is complete and its depth is the sole
  // reason to refuse it.
  for (int i = 0; i < 100000; i++) body.u16(0).u16(1).u32(0);
  body.u16(0).u16(0);
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk_stream(blk, bbf(2, v2_names({"a"}).u32(0).s + body.s)));
  EXPECT_TRUE(log.contains("BLK read error")) << log.text();
}
