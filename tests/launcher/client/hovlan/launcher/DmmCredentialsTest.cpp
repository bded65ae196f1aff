// The command line and the DMM credentials: where the pair comes from, what the process shows of it
// afterwards, and which started programs receive it.
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/dmmCredentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcherTestState.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"

namespace
{
// Both variables are process-wide, so they are removed before and after each test; a pair exported
// by the shell that runs the tests would otherwise be picked up as the fallback in cases that set
// none.
class DmmCredentialsTest : public LauncherStateTest
{
protected:
  void SetUp() override
  {
    LauncherStateTest::SetUp();
    unsetenv("DMM_USER_ID");
    unsetenv("DMM_TOKEN");
  }
  void TearDown() override
  {
    unsetenv("DMM_USER_ID");
    unsetenv("DMM_TOKEN");
    LauncherStateTest::TearDown();
  }
};

// "key=value" lines of a report file.
std::map<std::string, std::string> readReport(const std::string &path)
{
  std::map<std::string, std::string> report;
  std::istringstream in(test_files::read_file(path));
  // Only the first '=' splits a line, so "child1=DMM_USER_ID=77|DMM_TOKEN=s3cret" gives the key
  // child1 with the rest whole. Lines without '=' are skipped, and a repeated key keeps its last
  // value.
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos)
      report[line.substr(0, eq)] = line.substr(eq + 1);
  return report;
}
} // namespace

TEST_F(DmmCredentialsTest, thePairComesFromTheArgumentsOrElseFromTheEnvironment)
{
  struct Case
  {
    std::vector<std::string> args;
    const char *envUser; // null: not set
    const char *envToken;
    const char *userId;
    const char *token;
  } cases[] = {
      {{"/viewer_id=1", "/onetime_token=abc"}, nullptr, nullptr, "1", "abc"},
      {{"/viewer_id=1", "/onetime_token=abc"}, "9", "env", "1", "abc"},
      {{"/viewer_id=1"}, "9", "env", "9", "env"}, // one alone is cleared, then the environment is read
      {{"/viewer_id=1"}, nullptr, nullptr, "", ""},
      {{"/onetime_token=abc"}, "9", nullptr, "", ""},
      {{}, "9", "env", "9", "env"},
      {{}, nullptr, "env", "", ""},
      {{}, "", "", "", ""},
      {{"/VIEWER_ID=1", "/onetime_token=abc"}, nullptr, nullptr, "", ""}, // the prefixes are case-sensitive
      {{"/viewer_id=1", "/onetime_token=tk9", "/viewer_id=2"},
       nullptr,
       nullptr,
       "2",
       "tk9"}, // the later wins
      {{"/viewer_id=", "/onetime_token=abc"}, nullptr, nullptr, "", ""},
      {{"x/viewer_id=1", "/onetime_token=abc"}, nullptr, nullptr, "", ""}, // a prefix, not a substring
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.args));
    commandLine = std::make_unique<std::vector<std::string>>(c.args);
    // Element 0 is the program's path, as in a real command line, so a case lists only what
    // follows it.
    commandLine->insert(commandLine->begin(), "/opt/hovlan");
    // A null leaves the variable unset, which relies on the preceding case's call having removed
    // both; the getenv checks below hold it to that.
    if (c.envUser) setenv("DMM_USER_ID", c.envUser, 1);
    if (c.envToken) setenv("DMM_TOKEN", c.envToken, 1);

    EngineLogCapture log;
    // The globals still carry the preceding case's pair here, so a case that expects empty texts
    // also proves an old pair does not survive: the fourth case follows one that ended with "9"
    // and "env".
    app::determine_dmm_user_id_and_token();
    EXPECT_EQ(app::dmm_user_id, c.userId);
    EXPECT_EQ(app::dmm_token, c.token);
    EXPECT_EQ(getenv("DMM_USER_ID"), nullptr);
    EXPECT_EQ(getenv("DMM_TOKEN"), nullptr);
    const bool found = *c.userId && *c.token;
    EXPECT_EQ(log.contains("DMM auth of viewer_id " + std::string(c.userId) + " found and will be used"),
              found);
    // The other cases expect an empty token, which is a substring of any log, so the search makes
    // sense only for a found pair.
    if (found)
    {
      EXPECT_FALSE(log.contains(c.token)) << "the token is never logged";
    }
  }
}

TEST_F(DmmCredentialsTest, startedProgramsGetThePairOnlyWhenAskedFor)
{
  setenv("VN_TEST_MARK", "kept", 1);
  // A token left in the process's own environment must reach neither child: the plain one gets no
  // DMM entry, the other only the pair held in the globals.
  setenv("DMM_TOKEN", "stale", 1);
  app::dmm_user_id = "1";
  app::dmm_token = "abc";
  const app::ChildEnvironment plain = app::child_environment(false);
  const app::ChildEnvironment withDmm = app::child_environment(true);

  // Walks the null-terminated array as exec would and returns the DMM entries in their order. On
  // the way it checks that unrelated variables are passed on and that the array has exactly one
  // pointer for each text in entries().
  auto dmmEntries = [](const app::ChildEnvironment &env)
  {
    std::vector<std::string> dmm;
    bool mark = false;
    size_t count = 0;
    for (char *const *e = env.envp(); *e; e++, count++)
    {
      const std::string entry = *e;
      if (entry.starts_with("DMM_")) dmm.push_back(entry);
      mark = mark || entry == "VN_TEST_MARK=kept";
    }
    EXPECT_TRUE(mark);
    EXPECT_EQ(count, env.entries().size());
    return dmm;
  };
  EXPECT_EQ(dmmEntries(plain), std::vector<std::string>{});
  EXPECT_EQ(dmmEntries(withDmm), (std::vector<std::string>{"DMM_USER_ID=1", "DMM_TOKEN=abc"}));

  // Moving keeps the texts where the array points.
  app::ChildEnvironment moved = app::child_environment(true);
  app::ChildEnvironment target = std::move(moved);
  EXPECT_EQ(dmmEntries(target), (std::vector<std::string>{"DMM_USER_ID=1", "DMM_TOKEN=abc"}));

  // The user id is still "1" here, so adding each half on its own would wrongly hand on
  // DMM_USER_ID=1.
  app::dmm_token.clear(); // only a whole pair is handed on
  EXPECT_EQ(dmmEntries(app::child_environment(true)), std::vector<std::string>{});
  // TearDown removes only the two DMM variables, so the mark has to be removed here.
  unsetenv("VN_TEST_MARK");
}

TEST_F(DmmCredentialsTest, commandLineArgumentsMatchWholeAndExactly)
{
  // With no command line stored the answer is plainly false, whereas
  // determine_dmm_user_id_and_token asserts in that state.
  EXPECT_FALSE(app::has_command_line_arg("--no-check"));
  const char *argv[] = {"/opt/hovlan", "--no-check", "-currentdir", "/opt"};
  app::store_command_line(4, argv);
  const char *other[] = {"/other"};
  app::store_command_line(1, other); // an existing command line stays
  // Element 0 is searched too, so the program's path is found. "--no" is merely the start of a
  // stored argument, and "/other" belongs to the ignored second call.
  struct Case
  {
    const char *arg;
    bool found;
  } cases[] = {{"--no-check", true},  {"--NO-CHECK", false}, {"--no-check ", false}, {"--no", false},
               {"/opt/hovlan", true}, {"/opt", true},        {"/other", false},      {"", false}};
  for (const Case &c : cases) EXPECT_EQ(app::has_command_line_arg(c.arg), c.found) << c.arg;
}

TEST_F(DmmCredentialsTest, initKeepsTheTokenAndWipesItFromTheArguments)
{
  app::launcher_config.values = std::make_unique<DataBlock>(); // no configuration files are read
  // The texts need writable storage, because init overwrites the token in place through argv;
  // string literals could not be used.
  std::string args[] = {"/opt/hovlan", "/viewer_id=77", "/onetime_token=s3cret", "-background"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  EXPECT_TRUE(app::init(4, argv.data()));
  EXPECT_EQ(std::string(argv[2]), "/onetime_token=xxxxxx");
  EXPECT_EQ(std::string(argv[1]), "/viewer_id=77");
  ASSERT_TRUE(commandLine);
  // The stored command line is a separate copy holding the real token, so it has to be taken
  // before argv is masked.
  EXPECT_EQ((*commandLine)[2], "/onetime_token=s3cret");
  EXPECT_EQ(app::dmm_token, "s3cret");
  EXPECT_TRUE(app::has_command_line_arg("-background"));
  EXPECT_FALSE(app::resources_folder.empty());
  // With no configured values, the game and updater folders both fall back to the resources
  // folder.
  EXPECT_EQ(app::game_folder, app::resources_folder);
  EXPECT_EQ(app::updater_folder, app::resources_folder);
  EXPECT_EQ(app::settings_path, app::resources_folder + "/settings.blk");
}

TEST_F(DmmCredentialsTest, withoutACommandLineAnAssertionNamesIt)
{
  // The statement runs in a child process, so the abort does not end the test run; the second
  // argument is a pattern looked for in the child's error output.
  EXPECT_DEATH(app::determine_dmm_user_id_and_token(), "commandLine");
}

TEST_F(DmmCredentialsTest, aStartedLauncherShowsNoTokenAndHandsThePairOnlyToTheChildThatAsks)
{
  // The pair from the arguments (a stale pair from the parent's environment loses), or from the
  // environment alone, as the crash restart passes it on. Either way the process shows the token
  // nowhere: not in its arguments, not in its environment block, not in its environment.
  struct Case
  {
    const char *name;
    std::vector<std::string> args;
    const char *envToken;
    std::string cmdline; // after the probe's own arguments
    // A token is masked by as many x as it had characters, so "spent" leaves five and "s3cret"
    // six. The user id stays readable, even the stale "old" that lost to the arguments.
    std::string environBlock;
    const char *userId;
    const char *token;
  } cases[] = {
      {"arguments",
       {"/viewer_id=77", "/onetime_token=s3cret"},
       "spent",
       "/viewer_id=77|/onetime_token=xxxxxx|",
       "DMM_USER_ID=old|DMM_TOKEN=xxxxx",
       "77",
       "s3cret"},
      {"environment", {}, "s3cret", "", "DMM_USER_ID=old|DMM_TOKEN=xxxxxx", "old", "s3cret"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string report = dir.file(std::string(c.name) + ".txt");
    const std::string log = dir.file(std::string(c.name) + ".log");
    // Set in this process so that the probe inherits them at its start, as a launcher would from
    // its parent.
    setenv("DMM_USER_ID", "old", 1);
    setenv("DMM_TOKEN", c.envToken, 1);
    std::vector<std::string> argv{kDmmProbe, "--out", report};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const int status = testRunProgram(argv, log);
    ASSERT_EQ(status, 0) << test_files::read_file(log);

    std::map<std::string, std::string> r = readReport(report);
    // The probe ends each argument with a bar but only separates environment entries with one. A
    // key missing from the report reads as an empty text, which matches none of the values
    // expected here.
    EXPECT_EQ(r["cmdline"], std::string(kDmmProbe) + "|--out|" + report + "|" + c.cmdline);
    EXPECT_EQ(r["environ"], c.environBlock);
    // "-" stands for a variable that is not set. Unsetting removes it from what getenv searches,
    // but not from the block the process was started with, so environ above still shows the masked
    // entries.
    EXPECT_EQ(r["env_user"], "-");
    EXPECT_EQ(r["env_token"], "-");
    EXPECT_EQ(r["user_id"], c.userId);
    EXPECT_EQ(r["token"], c.token);
    EXPECT_EQ(r["child0"], "-");
    EXPECT_EQ(r["child1"], std::string("DMM_USER_ID=") + c.userId + "|DMM_TOKEN=" + c.token);

    const std::string probeLog = test_files::read_file(log);
    EXPECT_NE(probeLog.find("DMM auth of viewer_id " + std::string(c.userId) + " found and will be used"),
              std::string::npos)
        << probeLog;
    EXPECT_EQ(probeLog.find("s3cret"), std::string::npos) << probeLog;
  }
}
