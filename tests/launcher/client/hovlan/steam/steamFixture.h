// Fixture of the Steam support tests: the three stand-in libraries (fakeSteam/) loaded for their
// controls, init pointed at the "beside" one with nothing on the search path, the engine log captured,
// and everything shut down after each test.
#pragma once

#include "fakeSteam/fakeSteamLibrary.h"

#include "hovlan/steam/internal/steamLibrary.h"
#include "hovlan/steam/internal/steamState.h"
#include "hovlan/steam/steamApi.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SteamTest : public ::testing::Test
{
protected:
  SteamTest();
  void SetUp() override;
  void TearDown() override;

  // Configures the beside library and runs init; the test fails unless Steam then runs.
  void startSteam(const FakeSteamConfig &config = {});

  // The captured engine log, one entry per line, without line ends and empty lines.
  std::vector<std::string> logLines() const;

  FakeSteamLibrary beside_;
  FakeSteamLibrary search_;
  FakeSteamLibrary noApps_;
  ScopedSteamLibraryFolder place_;
  EngineLogCapture log_;
};
