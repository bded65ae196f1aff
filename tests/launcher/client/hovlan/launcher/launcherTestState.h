// Test fixture of the launcher's tests: the DataBlock switches the launcher sets at start-up, a
// temporary folder of the test's own, and the test archives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine2/ioSys/dataBlock.h"
#include "support/TestTempDir.h"
#include "support/blkText.h"
#include "support/testProcess.h"
#include "testPaths.h"

// A tree read from BLK text.
inline std::unique_ptr<DataBlock> parseBlk(const std::string &text)
{
  auto blk = std::make_unique<DataBlock>();
  EXPECT_TRUE(blk->loadTextBytes(text.data(), int(text.size()), "test.blk")) << text;
  return blk;
}

class LauncherStateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = false;
    DataBlock::fatalIfParamMissing = false;
    DataBlock::allowTypeChangeOnSet = true;
  }

  // The folder holding the test archives (make_zips.py), made once per test program; tests only read it.
  static std::string makeZips()
  {
    static TestTempDir shared;
    static const bool made = testRunProgram({"/usr/bin/python3", kMakeZipsScript, shared.path()}) == 0;
    EXPECT_TRUE(made);
    return shared.path();
  }

  TestTempDir dir;
};
