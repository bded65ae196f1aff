// The agent's own small BLK files (its settings, the launcher's target files) read as BLK text without
// the engine's streams: in the agent's engine a stream error is fatal, so a binary BLK cut short, read
// through them, would end the agent at every start.
//
//   DataBlock blk;
//   if (!agent_load_blk_text(file, 64 * 1024, blk)) logdbg("Couldn't load %s", file.c_str());
#pragma once

#include <cstdint>
#include <string>

class DataBlock;

// Loads the file into blk as BLK text. False when it is not a regular file (a FIFO, socket or device is
// never opened), is larger than maxBytes (the files it includes counted), cannot be read, holds a zero byte (every binary BLK form
// does) or does not parse (the parser logs where). A UTF-8 byte-order mark at the start is skipped.
bool agent_load_blk_text(const std::string &file, int64_t maxBytes, DataBlock &blk);
