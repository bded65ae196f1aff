// Common set-up of the BLK fuzz targets: errors are logged (not fatal), the log goes nowhere, and no
// file can be opened (an include must not read the fuzzing machine's files).
#pragma once

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/dagFileHooks.h"

inline void fuzz_blk_setup()
{
  static bool done = false;
  if (done) return;
  done = true;
  DataBlock::fatalIfFileMissing = DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = DataBlock::fatalIfParamMissing = false;
  DataBlock::allowTypeChangeOnSet = true;
  set_debug_output_sink([](const char *) {});
  df_may_open_hook = [](const char *) { return false; };
}

// Writes a loaded tree back as text, so the writer runs over whatever the reader accepted.
inline void fuzz_blk_save(const DataBlock &blk)
{
  MemorySaveCB out;
  blk.saveToTextStream(out);
}
