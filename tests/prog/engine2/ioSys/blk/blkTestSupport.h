// Helpers of the BLK tests: text in and out of memory, fixture paths and files.
#pragma once

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoLoad.h"
#include "engine2/ioSys/memIoSave.h"
#include "prog/engine2/ioSys/dataBlock/dataBlockTestSupport.h"
#include "support/TestTempDir.h"
#include "support/blkText.h"
#include "support/engineLogCapture.h"
#include "testPaths.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Loads BLK text held in a string.
inline bool load_blk(DataBlock &blk, const std::string &text, const char *fname = "test.blk")
{
  return blk.loadTextBytes(text.data(), int(text.size()), fname);
}

// Loads a stream of bytes held in a string with DataBlock::loadFromStream.
inline bool load_blk_stream(DataBlock &blk, const std::string &bytes, const char *fname = "mem.blk")
{
  InPlaceMemLoadCB cb(bytes.data(), int(bytes.size()));
  return blk.loadFromStream(cb, fname);
}

// A file beside the tests (kBlkTestDir is their folder), such as "fixtures/tree.blk".
inline std::string test_file_path(const std::string &name)
{
  return std::string(kBlkTestDir) + "/" + name;
}

inline std::string fixture_path(const std::string &name)
{
  return test_file_path("fixtures/" + name);
}

inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string &path, const std::string &data)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << data;
}
