// The version the app page names as installed, with the real launcher and updater driver against the
// loopback services of the updater tests: a game the updater installed, then damaged (1 MiB of its
// largest pack overwritten), which the launcher's run checks and repairs, shows the installed version
// from the page's first view to the end of the repair, never the previous manifest's or none; a
// project name with two dots shows its installed version too.
#include "hovlanFixture.h"

#include "support/testWait.h"
#include "tools/gameMaker/gameMaker.h"
#include "updaterServices.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const std::string GAME_WHOLE = "The game is up to date";

struct Shown
{
  const char *name;          // the case's name
  const char *picture;       // its screenshot
  std::string project;       // the launcher's project
  std::vector<int> versions; // installed one after the other by the updater
  bool damage;               // 1 MiB of the largest pack overwritten before the launcher starts
};

// A case as the test's name shows it.
void PrintTo(const Shown &c, std::ostream *out)
{
  *out << c.name;
}

// What every view that names a version gets wrong (empty when nothing): each names the installed
// version and no version being fetched. The page shows "-" until its script has asked once.
std::string versions_not_kept(const std::vector<PageView> &views, const std::string &installed)
{
  std::string wrong;
  for (const PageView &v : views)
    if (v.installed != "-" && (v.installed != installed || !v.fetching.empty())) wrong += v.describe() + "\n";
  return wrong;
}

// Overwrites up to 1 MiB of the game's largest file of that version in place: its size stays, its
// time and bytes change, so the launcher's check finds it and the run fetches it again.
bool damage_largest_file(const UpdaterServices &services, int version)
{
  std::vector<SampleFile> files = sampleGameFiles(UpdaterServices::kGameSize, version);
  const auto largest = std::max_element(
      files.begin(), files.end(), [](const SampleFile &a, const SampleFile &b) { return a.size < b.size; });
  if (largest == files.end()) return false;
  std::fstream file(services.file(largest->path), std::ios::in | std::ios::out | std::ios::binary);
  const std::string junk(std::min<uint64_t>(largest->size, 1 << 20), 'Z');
  file.write(junk.data(), std::streamsize(junk.size()));
  return bool(file);
}

class HovlanVersionShownTest : public HovlanTest, public testing::WithParamInterface<Shown>
{
};
} // namespace

TEST_P(HovlanVersionShownTest, theInstalledVersionIsShownThroughoutTheRun)
{
  const Shown &c = GetParam();
  UpdaterServices services;
  ASSERT_NO_FATAL_FAILURE(installGame(services, c.versions, c.project));
  const int installed = c.versions.back();
  std::string why;
  ASSERT_TRUE(services.gameMatches(installed, &why)) << why;
  if (c.damage)
  {
    ASSERT_TRUE(damage_largest_file(services, installed));
    ASSERT_FALSE(services.gameMatches(installed, nullptr));
  }
  const std::string program =
      installLauncherWithGame(services, "game{\n  project:t=\"" + c.project +
                                            "\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n");

  // The web seed is held while the run repairs the game: the page shows the repair's download for as
  // long as the test looks at it.
  if (c.damage) services.holdWebSeed(true);
  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  PageView shown;
  if (c.damage)
  {
    EXPECT_TRUE(waitViews(
        program, launcher->pid(),
        [](const std::vector<PageView> &v) { return !v.empty() && v.back().stage == "Downloading"; }, shown))
        << shown.describe() << "\n"
        << logOf(program, launcher->pid());
    EXPECT_TRUE(screenshotOf(window, shown, c.picture));
    services.holdWebSeed(false);
  }
  // The run's end: the game whole again, and shown up to date.
  EXPECT_TRUE(testWaitFor(60000, [&] { return services.gameMatches(installed, &why); }))
      << why << "\n"
      << logOf(program, launcher->pid());
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v) { return !v.empty() && v.back().stage == GAME_WHOLE; }, shown,
      30000))
      << shown.describe() << "\n"
      << logOf(program, launcher->pid());
  if (!c.damage)
  {
    EXPECT_TRUE(screenshotOf(window, shown, c.picture));
  }
  EXPECT_EQ(versions_not_kept(pageViews(program, launcher->pid()), std::to_string(installed)), "");
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
}

INSTANTIATE_TEST_SUITE_P(
    Each, HovlanVersionShownTest,
    testing::Values(
        Shown{"RepairOfAnUpdate", "hovlan-version-repair-of-an-update", "game", {2, 3}, true},
        Shown{"RepairOfAFirstInstall", "hovlan-version-repair-of-a-first-install", "game", {1}, true},
        Shown{"ProjectWithTwoDots", "hovlan-version-project-with-two-dots", "a.b.c", {1}, false}),
    [](const testing::TestParamInfo<Shown> &row) { return std::string(row.param.name); });
