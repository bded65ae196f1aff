// Starting a launcher: its argument vector, and each failure's name and code.
#include "agentTestFixture.h"

#include "agent/agentLaunch.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class AgentLaunchTest : public AgentAppFixture
{
};

// Only the splitting and quoting of a shell apply: "$HOME", backquotes and ";" reach the launcher
// as plain text. An interactive start leaves the background argument out, and an empty one adds no
// empty argument.
TEST(AgentLauncherArgvTest, paramsSplitAsAShellWouldAndTheBackgroundArgumentGoesLast)
{
  struct Case
  {
    const char *params, *bg;
    bool interactive;
    std::vector<std::string> argv; // after the launcher
  } cases[] = {
      {"", "-background", false, {"-background"}},
      {"", "-background", true, {}},
      {"", "", false, {}},
      {"-a 'b c' \"d e\" f\\ g", "-background", false, {"-a", "b c", "d e", "f g", "-background"}},
      {"$HOME `id` ; rm -rf x", "-background", false, {"$HOME", "`id`", ";", "rm", "-rf", "x", "-background"}},
  };
  for (const Case &c : cases)
  {
    AgentTarget t;
    t.execute = "/games/g/launcher";
    t.params = c.params;
    t.bg_parameter = c.bg;
    std::vector<std::string> argv;
    ASSERT_TRUE(agent_launcher_argv(t, c.interactive, argv)) << c.params;
    std::vector<std::string> expected = {t.execute};
    expected.insert(expected.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(argv, expected) << c.params;
  }
  AgentTarget unbalanced;
  // A quote left open makes the whole call fail instead of giving a partial list.
  unbalanced.params = "-a 'b";
  std::vector<std::string> argv;
  EXPECT_FALSE(agent_launcher_argv(unbalanced, false, argv));
}

TEST_F(AgentLaunchTest, eachFailureIsCountedByItsName)
{
  const std::string folder = dir_ / "games/g";
  ASSERT_TRUE(tsCreateFolderTree(folder));
  ASSERT_TRUE(tsWriteTextFile(folder + "/plain", "not a program"));
  ASSERT_TRUE(tsWriteTextFile(folder + "/garbage", std::string("\x01\x02\x03garbage", 10)));
  // Executable, so that the start fails on the file's content and not on its permissions.
  chmod((folder + "/garbage").c_str(), 0755);
  struct Case
  {
    std::string execute, params;
    const char *name;
    // The code is not always the errno: a path through a plain file fails with ENOTDIR, 20 on
    // Linux, and is told as 3. The unbalanced quote fails before any system call could, hence 0.
    int code;
  } cases[] = {
      {folder + "/missing", "", "ERROR_FILE_NOT_FOUND", 2},
      {folder + "/plain/launcher", "", "ERROR_PATH_NOT_FOUND", 3},
      {folder + "/garbage", "", "ERROR_BAD_FORMAT", 11},
      {folder, "", "SE_ERR_ACCESSDENIED", 5},
      {folder + "/garbage", "'unbalanced", "UNKNOWN", 0},
  };
  for (const Case &c : cases)
  {
    AgentTarget t;
    t.project = "p";
    t.execute = c.execute;
    t.params = c.params;
    t.bg_parameter = "-background";
    log_.clear();
    EXPECT_FALSE(runLauncher(t, false)) << c.name;
    // The line is logged even when the start then fails. It shows the params as written, not
    // split, so empty ones leave two spaces before "-background".
    EXPECT_TRUE(log_.contains("Running \"" + c.execute + "\" " + c.params + " -background")) << c.name;
    EXPECT_TRUE(log_.contains("Sent metric \"target.p.run.error." + std::string(c.name) + "\"")) << c.name;
    EXPECT_TRUE(log_.contains("Running error " + std::to_string(c.code))) << c.name;
  }
  EXPECT_STREQ(agent_launch_error_name(EPERM), "SE_ERR_ACCESSDENIED");
  EXPECT_STREQ(agent_launch_error_name(ENOMEM), "SE_ERR_OOM");
  // An errno without a name of its own is counted as "UNKNOWN" but keeps its number as the code.
  EXPECT_STREQ(agent_launch_error_name(E2BIG), "UNKNOWN");
  EXPECT_EQ(agent_launch_error_code(E2BIG), E2BIG);
}
} // namespace

namespace
{
TEST_F(AgentLaunchTest, aWarningThatCannotBeShownStartsNothing)
{
  ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  const std::string game = addGame("game", "galeward");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess running;
  // A program running from the game's folder is what makes the warning necessary.
  runSleeper(running, game + "/game");
  app.runLauncherInteractive(game, app.targets().at(game));
  EXPECT_TRUE(log_.contains("no display to show the box on"));
  // As failed starts log this line too, its absence shows that no start was even tried.
  EXPECT_FALSE(log_.contains("Running \""));
}

TEST_F(AgentLaunchTest, theLaunchersOwnHelpersBesideItNeedNoWarning)
{
  // Without a display a needed warning shows no box and starts nothing, so a start tells that none
  // was needed.
  ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  const struct
  {
    const char *name;
    // A helper is excused only in the launcher's own folder: "dumpsend" is, "bin/dumpsend" is not.
    // One program that isn't excused is enough to need the warning, whatever helpers run with it.
    std::vector<const char *> running; // below the game folder, whose launcher is "launcher"
    bool starts;
  } cases[] = {
      {"self-updater and crash-report sender beside the launcher", {"tresk", "dumpsend"}, true},
      {"a helper's name elsewhere in the game folder", {"tresk", "bin/dumpsend"}, false},
      {"the game beside the helpers", {"tresk", "game"}, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The index comes from the element's address, so c must stay a reference into cases. It gives
    // each case a folder of its own, game-0 to game-2.
    const std::string game = addGame(std::string("game-") + std::to_string(&c - cases), "galeward");
    newSession();
    AgentApp app;
    ASSERT_TRUE(app.startChecks());
    // Declared outside the inner loop, so that the programs are still held when the launcher is
    // asked for.
    std::vector<std::unique_ptr<TestChildProcess>> running;
    for (const char *program : c.running)
    {
      running.push_back(std::make_unique<TestChildProcess>());
      runSleeper(*running.back(), game + "/" + program);
    }
    // Drops what starting the checks logged, so the lines below come from the interactive start
    // alone.
    log_.clear();
    app.runLauncherInteractive(game, app.targets().at(game));
    // Exactly one of the two lines is expected, either the box that can't be shown or the start.
    EXPECT_EQ(log_.contains("no display to show the box on"), !c.starts);
    EXPECT_EQ(log_.contains("Running \"" + launcher(game) + "\""), c.starts);
    if (c.starts)
    {
      // The start doesn't wait for the launcher, so its record is awaited before the next case
      // begins.
      EXPECT_TRUE(waitLauncherRecord(game));
    }
  }
}
} // namespace
