#include "engine2/ioSys/baseIo.h"

#include "engine2/ioSys/internal/ioThrow.h"

#include <stdint.h>
#include <string.h>

namespace
{
// Block lengths and tags are little-endian on the stream whatever the host order.
int32_t read_le32(IGenLoad &in)
{
  unsigned char b[4];
  in.read(b, 4);
  return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

void write_le32(IGenSave &out, uint32_t v)
{
  const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                              (unsigned char)(v >> 24)};
  out.write(b, 4);
}

// End of a block; a corrupt length may point past the largest position, which is then the target.
int block_end(const IBaseLoad::Block &b)
{
  int64_t end = (int64_t)b.start + b.length;
  return end > INT32_MAX ? INT32_MAX : (int)end;
}

// Reads a block's length field; the payload starts right after it.
IBaseLoad::Block read_block_header(IGenLoad &in)
{
  int len = read_le32(in);
  if (len < 0) VN_THROW_LOAD("bad block header", in.tell());
  return IBaseLoad::Block{in.tell(), len};
}
} // namespace

int IBaseLoad::beginBlock()
{
  const Block b = read_block_header(*this);
  blocks.push(b);
  return b.length;
}

unsigned IBaseLoad::beginTaggedBlock()
{
  // The block is entered only once its tag was read: a failed begin leaves the stack as it was.
  const Block b = read_block_header(*this);
  const unsigned tag = (unsigned)read_le32(*this);
  blocks.push(b);
  return tag;
}

void IBaseLoad::endBlock()
{
  if (blocks.empty()) VN_THROW_LOAD("endBlock without beginBlock", tell());
  seekTo(block_end(blocks.back()));
  blocks.pop();
}

int IBaseLoad::blockLength()
{
  if (blocks.empty()) VN_THROW_LOAD("block not begun", tell());
  return blocks.back().length;
}

int IBaseLoad::blockRemaining()
{
  if (blocks.empty()) VN_THROW_LOAD("block not begun", tell());
  const Block &b = blocks.back();
  int64_t left = (int64_t)b.start + b.length - tell();
  return left > INT32_MAX ? INT32_MAX : (int)left;
}

int IBaseLoad::blockDepth()
{
  return blocks.size();
}

void IBaseSave::beginBlock()
{
  write_le32(*this, 0);
  blocks.push(Block{tell()});
}

void IBaseSave::beginTaggedBlock(unsigned tag)
{
  // The block is opened only once its tag was written: a failed begin leaves the stack as it was.
  write_le32(*this, 0);
  const Block b{tell()};
  write_le32(*this, tag);
  blocks.push(b);
}

void IBaseSave::endBlock()
{
  if (blocks.empty()) VN_THROW_SAVE("block not begun", tell());
  int start = blocks.back().start;
  int end = tell();
  seekTo(start - 4);
  write_le32(*this, (uint32_t)(end - start));
  seekTo(end);
  blocks.pop();
}

int IBaseSave::blockDepth()
{
  return blocks.size();
}
