// Abstract byte streams of the engine: IGenLoad (input) and IGenSave (output).
//
// Every failure throws: IGenLoad::LoadException or IGenSave::SaveException, both TalunException with a
// fixed description ("read error", "seek error", ...) and the stream position at the error. Only the
// partial operations (readSome, writeSome) report a count.
//
//   try {
//     int len = in.beginBlock();          // 32-bit length, then the payload
//     in.read(&hdr, sizeof(hdr));
//     in.endBlock();                      // skips whatever of the payload was not read
//   } catch (const IGenLoad::LoadException &e) { logerr("%s at %d", e.excDesc, e.position); }
//
// Blocks: a 32-bit signed little-endian payload length followed by the payload; a tagged block starts its
// payload with a 32-bit tag. IBaseLoad / IBaseSave (baseIo.h) implement the block operations.
// A stream is used by one thread at a time. Positions are 32-bit: data past 2 GiB - 1 is refused.
#pragma once

#include "engine2/ioSys/talunException.h"

class IGenLoad
{
public:
  // Input-stream error; position is the stream position reported with it.
  class LoadException : public TalunException
  {
  public:
    LoadException(const char *description, int pos);
    int position;
  };

  virtual ~IGenLoad() = default;
  // Reads exactly size bytes or throws "read error".
  virtual void read(void *ptr, int size) = 0;
  // Reads up to size bytes; returns the count read (fewer at the end of the data).
  virtual int readSome(void *ptr, int size) = 0;
  // Current position.
  virtual int tell() = 0;
  // Moves to an absolute position.
  virtual void seekTo(int pos) = 0;
  // Moves by a signed offset from the current position.
  virtual void seekBy(int delta) = 0;
  // Name of the source: a file name, "" or "(mem)".
  virtual const char *targetName() = 0;
  // Enters a block; returns its payload length. A negative length throws "bad block header".
  virtual int beginBlock() = 0;
  // Enters a tagged block; returns its 32-bit tag.
  virtual unsigned beginTaggedBlock() = 0;
  // Leaves the innermost block, positioned right after it.
  virtual void endBlock() = 0;
  // Payload length of the innermost block.
  virtual int blockLength() = 0;
  // Bytes left in the innermost block (negative when read past its end).
  virtual int blockRemaining() = 0;
  // Number of open blocks.
  virtual int blockDepth() = 0;
};

class IGenSave
{
public:
  // Output-stream error; position is the stream position reported with it.
  class SaveException : public TalunException
  {
  public:
    SaveException(const char *description, int pos);
    int position;
  };

  virtual ~IGenSave() = default;
  // Writes all size bytes or throws.
  virtual void write(const void *ptr, int size) = 0;
  // Writes up to size bytes; returns the count written. The default calls write() and returns size.
  virtual int writeSome(const void *ptr, int size);
  // Current position.
  virtual int tell() = 0;
  // Moves to an absolute position.
  virtual void seekTo(int pos) = 0;
  // Moves to a signed offset from the end of the written data.
  virtual void seekFromEnd(int delta) = 0;
  // Name of the target.
  virtual const char *targetName() = 0;
  // Opens a block: writes a length placeholder, fixed by endBlock().
  virtual void beginBlock() = 0;
  // Opens a block whose payload starts with the tag.
  virtual void beginTaggedBlock(unsigned tag) = 0;
  // Closes the innermost block: writes its payload length into the placeholder.
  virtual void endBlock() = 0;
  // Number of open blocks.
  virtual int blockDepth() = 0;
  // Pushes buffered data to the target.
  virtual void flush() = 0;
};

// Writes n zero bytes to the stream, in pieces of at most 32 KiB; nothing for n <= 0. Throws what the
// stream's write throws.
void write_zeros(IGenSave &cb, int n);
