// IBaseLoad and IBaseSave: the nested, length-prefixed blocks of the stream interfaces (genIo.h),
// built on each concrete stream's own read, write, tell and seek.
#pragma once

#include "engine2/ioSys/genIo.h"
#include "engine2/ioSys/blockStack.h"

// Input stream with block support; concrete streams supply read, readSome, tell, seek and targetName.
class IBaseLoad : public IGenLoad
{
public:
  struct Block
  {
    int start;  // position of the first payload byte
    int length; // payload length
  };

  int beginBlock() override;
  unsigned beginTaggedBlock() override;
  void endBlock() override;
  int blockLength() override;
  int blockRemaining() override;
  int blockDepth() override;

protected:
  io_internal::BlockStack<Block> blocks;
};

// Output stream with block support; concrete streams supply write, tell, seek, targetName and flush.
class IBaseSave : public IGenSave
{
public:
  struct Block
  {
    int start; // position of the first payload byte (right after the length placeholder)
  };

  void beginBlock() override;
  void beginTaggedBlock(unsigned tag) override;
  void endBlock() override;
  int blockDepth() override;

protected:
  io_internal::BlockStack<Block> blocks;
};
