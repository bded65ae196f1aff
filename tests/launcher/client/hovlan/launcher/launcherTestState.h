// Test fixture of the launcher's tests: a temporary folder of the test's own, and the test archives.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/TestTempDir.h"
#include "support/testProcess.h"
#include "testPaths.h"

class LauncherStateTest : public ::testing::Test
{
protected:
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
