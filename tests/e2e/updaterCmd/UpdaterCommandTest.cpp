// The built updater command, run as a user runs it: in a folder of its own, output to files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "tessor2/base/tsFileVersion.h"
#include "testPaths.h"

extern char **environ;

namespace
{

struct Result
{
  int code = -1;
  std::string out, err;
};

// Runs the updater with the arguments in `folder`; its output is collected in files there.
Result runUpdater(const TestTempDir &folder, const std::vector<std::string> &args)
{
  std::vector<std::string> texts = {kUpdaterProgram};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  const std::string outPath = folder.file(".out"), errPath = folder.file(".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Result r;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = test_files::read_file(outPath);
  r.err = test_files::read_file(errPath);
  return r;
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

TEST(UpdaterCommandTest, helpPrintsTheUsageEvenWithABrokenConfiguration)
{
  TestTempDir folder;
  test_files::write_file(folder.file("updater.blk"), "project:t=\"g\" {{{ broken");
  const Result r = runUpdater(folder, {"--help"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind(std::string("Vornak Updater version ") + VN_VERSION, 0), 0u) << r.out;
  EXPECT_TRUE(has(r.out, "\nUsage: updater [parameters]\n"));
  EXPECT_TRUE(has(r.out, "--up_speed <number>             - Upload speed limit, bytes/s. 0 means no limit."));
  EXPECT_FALSE(has(r.out, "updater.exe"));
  EXPECT_TRUE(has(r.err, "Updater command line (tokenized):\n")); // the log goes to a redirected stderr
}

TEST(UpdaterCommandTest, badInputEndsWithAConfigurationError)
{
  struct Case
  {
    const char *name;
    std::vector<std::string> args;
    std::string line; // $ stands for the folder
  };
  const std::vector<Case> cases = {
      {"empty folder", {}, "File $/updater.blk doesn't exist"},
      {"no project", {"-t", "beta"}, "Project not specified"},
      {"a project leading out of the folder", {"-p", "../../x"}, "Project name ../../x is not valid"},
      {"missing game folder", {"-p", "game", "-f", "missing"}, "Target folder $/missing doesn't exist"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir folder;
    std::string line = c.line;
    if (size_t at = line.find('$'); at != std::string::npos) line.replace(at, 1, folder.path());
    const Result r = runUpdater(folder, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "\n" + line + "\n")) << r.out;
    EXPECT_TRUE(has(r.err, "Error: UPDATER_ERROR_CONFIG\n")) << r.err;
  }
}

TEST(UpdaterCommandTest, theProgramCarriesTheSuiteVersion)
{
  TsFileVersion version;
  ASSERT_TRUE(tsGetFileVersion(kUpdaterProgram, version));
  EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                std::to_string(version.build),
            VN_VERSION);
}

} // namespace
