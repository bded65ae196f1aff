#include "steamFixture.h"

#include "testPaths.h"

#include <algorithm>
#include <dlfcn.h>
#include <stdexcept>
#include <sstream>

FakeSteamLibrary::FakeSteamLibrary(const char *path)
{
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
  configure_ = reinterpret_cast<FakeSteamConfigureFn>(dlsym(handle_, "fakeSteamConfigure"));
  post_ = reinterpret_cast<FakeSteamPostFn>(dlsym(handle_, "fakeSteamPost"));
  journal_ = reinterpret_cast<FakeSteamJournalFn>(dlsym(handle_, "fakeSteamJournal"));
  registered_ = reinterpret_cast<FakeSteamRegisteredFn>(dlsym(handle_, "fakeSteamRegistered"));
  if (!configure_ || !post_ || !journal_ || !registered_)
    throw std::runtime_error("stand-in without controls");
}

FakeSteamLibrary::~FakeSteamLibrary()
{
  dlclose(handle_);
}

std::vector<std::string> FakeSteamLibrary::journal() const
{
  std::vector<std::string> calls;
  journal_(&calls);
  return calls;
}

std::vector<std::string> FakeSteamLibrary::journalAfter(const std::vector<std::string> &before) const
{
  std::vector<std::string> all = journal();
  return {all.begin() + std::ptrdiff_t(std::min(before.size(), all.size())), all.end()};
}

SteamTest::SteamTest() : beside_(kFakeSteamBeside), search_(kFakeSteamSearch), noApps_(kFakeSteamNoApps) {}

void SteamTest::SetUp()
{
  beside_.configure();
  search_.configure();
  noApps_.configure();
  steamapi::LibraryPlaces places;
  places.folder = kFakeSteamBesideFolder;
  places.searchName = "libsteam_api_absent.so";
  steamapi::set_library_places(places);
}

void SteamTest::TearDown()
{
  steamapi::shutdown();
  steamapi::set_library_places({});
}

void SteamTest::startSteam(const FakeSteamConfig &config)
{
  beside_.configure(config);
  steamapi::init();
  ASSERT_NE(steamapi::get_steam_id(), 0u) << ::testing::PrintToString(logLines());
}

std::vector<std::string> SteamTest::logLines() const
{
  std::vector<std::string> lines;
  std::istringstream in(log_.text());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}
