/*
 * Resets all three libraries before each test and shuts Steam down after it, so no answers or
 * calls carry over.
 */
#include "steamFixture.h"

#include "testPaths.h"

#include <sstream>

SteamTest::SteamTest()
    : beside_(kFakeSteamBeside), search_(kFakeSteamSearch), noApps_(kFakeSteamNoApps),
      place_(kFakeSteamBesideFolder)
{
}

void SteamTest::SetUp()
{
  beside_.configure();
  search_.configure();
  noApps_.configure();
}

void SteamTest::TearDown()
{
  steamapi::shutdown();
}

void SteamTest::startSteam(const FakeSteamConfig &config)
{
  // Configuring comes first: it forgets earlier calls, and init already needs the answers.
  beside_.configure(config);
  steamapi::init();
  // A failed ASSERT leaves only this function; the test body goes on.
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
