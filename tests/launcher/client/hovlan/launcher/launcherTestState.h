// Test fixture of the launcher's application state: the DataBlock switches app::init sets, the folders
// pointed at a temporary folder, and every process-wide value (configuration, command line, kept
// manifest, DMM texts) emptied again afterwards, so each test starts from a fresh launcher.
#pragma once

#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/common/scriptValue.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/parsedTsp.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine2/ioSys/dataBlock.h"
#include "support/TestTempDir.h"
#include "support/blkText.h"
#include "support/testProcess.h"
#include "testPaths.h"
#include "tessor2/base/tsPath.h"

// A tree read from BLK text.
inline std::unique_ptr<DataBlock> parseBlk(const std::string &text)
{
  auto blk = std::make_unique<DataBlock>();
  EXPECT_TRUE(blk->loadTextBytes(text.data(), int(text.size()), "test.blk")) << text;
  return blk;
}

// Script values as the page writes them: a string, a symbol (a string the page treats as a name) and
// a map of the given entries in order.
inline ScriptValue str(const std::string &text)
{
  return ScriptValue::string(text);
}

inline ScriptValue sym(const std::string &text)
{
  return ScriptValue::string(text, true);
}

inline ScriptValue map(std::initializer_list<std::pair<const char *, ScriptValue>> entries)
{
  ScriptValue m = ScriptValue::makeMap();
  for (const auto &[k, v] : entries) m.set(k, v);
  return m;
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
    app::resources_folder = dir.path();
    app::game_folder = dir.path();
    app::updater_folder = dir.path();
    app::settings_path = tsPathJoin(dir.path(), "settings.blk");
  }
  void TearDown() override
  {
    app::free_config();
    app::free_parsed_tsp();
    commandLine.reset();
    app::dmm_user_id.clear();
    app::dmm_token.clear();
    for (std::string *folder :
         {&app::resources_folder, &app::game_folder, &app::updater_folder, &app::settings_path})
      folder->clear();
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
