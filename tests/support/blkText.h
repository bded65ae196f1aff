// Test helper: a DataBlock tree as the BLK text DataBlock::saveToTextStream writes (for tests of the
// engine and of the code that reads and writes settings through it).
#pragma once

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoSave.h"

#include <gtest/gtest.h>

#include <string>

inline std::string blk_text(const DataBlock &blk)
{
  MemorySaveCB cb;
  EXPECT_TRUE(blk.saveToTextStream(cb));
  std::string out;
  for (const MemorySaveCB::Chunk *c = cb.getMem(); c && c->used; c = c->next)
    out.append(reinterpret_cast<const char *>(c->data()), c->used);
  return out;
}
