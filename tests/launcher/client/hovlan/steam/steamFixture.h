// Fixture of the Steam support tests: the three stand-in libraries (fakeSteam/) loaded for their
// controls, init pointed at the "beside" one with nothing on the search path, the engine log captured,
// and everything shut down after each test.
#pragma once

#include "fakeSteam/fakeSteam.h"

#include "hovlan/steam/internal/steamLibrary.h"
#include "hovlan/steam/internal/steamState.h"
#include "hovlan/steam/steamApi.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One stand-in library, opened by its path to reach its controls. init loads the same file, so both
// share its state.
class FakeSteamLibrary
{
public:
  explicit FakeSteamLibrary(const char *path);
  ~FakeSteamLibrary();
  FakeSteamLibrary(const FakeSteamLibrary &) = delete;
  FakeSteamLibrary &operator=(const FakeSteamLibrary &) = delete;

  void configure(const FakeSteamConfig &config = {}) const { configure_(&config); }
  void post(const FakeSteamCallback &callback) const { post_(&callback); }
  std::vector<std::string> journal() const;
  // The journal from the first call not in the one given.
  std::vector<std::string> journalAfter(const std::vector<std::string> &before) const;
  int registered() const { return registered_(); }

private:
  void *handle_ = nullptr;
  FakeSteamConfigureFn configure_ = nullptr;
  FakeSteamPostFn post_ = nullptr;
  FakeSteamJournalFn journal_ = nullptr;
  FakeSteamRegisteredFn registered_ = nullptr;
};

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
  EngineLogCapture log_;
};
