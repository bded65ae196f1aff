// Test helpers around the stand-in Steam client library (fakeSteam.cpp), for the Steam support's own
// tests and for the launcher's tests that need a Steam that answers:
//
//   FakeSteamLibrary steam(kFakeSteamBeside);           // its controls, in this process
//   steam.configure();
//   ScopedSteamLibraryFolder place(kFakeSteamBesideFolder);
//   steamapi::init();                                    // loads that same file
//   EXPECT_EQ(steam_lifecycle_calls(steam.journal()), (std::vector<std::string>{"Init"}));
#pragma once

#include "fakeSteam/fakeSteam.h"

#include <string>
#include <sys/types.h>
#include <vector>

// One stand-in library, opened by its path to reach its controls. init loads the same file, so both
// share its state; holding it open keeps the state after the launcher's shutdown unloads the library.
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

// While in scope, steamapi::init looks for libsteam_api.so in folder (ending with '/') and nowhere
// else: a folder without one means no library at all, whatever the machine has on its search path.
// Afterwards init looks in its default places again.
class ScopedSteamLibraryFolder
{
public:
  explicit ScopedSteamLibraryFolder(const std::string &folder);
  ~ScopedSteamLibraryFolder();
  ScopedSteamLibraryFolder(const ScopedSteamLibraryFolder &) = delete;
  ScopedSteamLibraryFolder &operator=(const ScopedSteamLibraryFolder &) = delete;
};

// The calls of a journal that the launcher's start-up and shutdown make themselves, in order: "Init",
// "SetOverlayNotificationPosition:<n>" and "Shutdown" (the rest is the Steam support's own work).
std::vector<std::string> steam_lifecycle_calls(const std::vector<std::string> &journal);

// The calls a stand-in library loaded by process pid echoed into output (see kFakeSteamEcho), in order.
std::vector<std::string> echoed_steam_calls(const std::string &output, pid_t pid);
