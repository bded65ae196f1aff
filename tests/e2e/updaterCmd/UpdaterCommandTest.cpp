// The built updater command, run as a user runs it: in a folder of its own, output to files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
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

// The environment of this process with the variables given ("NAME=value") in place of its own.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
{
  std::vector<std::string> out;
  for (char **e = environ; *e; ++e)
  {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string &c : changes)
      changed = changed || entry.compare(0, c.find('=') + 1, c, 0, c.find('=') + 1) == 0;
    if (!changed) out.push_back(entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

// Runs the program texts[0] (looked up on PATH) in `folder`, as runUpdater runs the updater.
Result runProgram(const std::string &folder, std::vector<std::string> texts, bool together,
                  const std::vector<std::string> &env)
{
  std::vector<char *> argv;
  for (std::string &t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  const TestTempDir output;
  const std::string outPath = output.file("out"), errPath = output.file("err");
  int pipeFds[2] = {-1, -1};
  if (together && pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (together)
  {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  }
  else
  {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  Result r;
  pid_t pid = -1;
  std::vector<std::string> environment = environmentWith(env);
  std::vector<char *> envp;
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (together)
  {
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n;
         rc == 0 && ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) r.out.append(buffer, size_t(n));
    close(pipeFds[0]);
  }
  if (rc != 0) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (together) return r;
  r.out = test_files::read_file(outPath);
  r.err = test_files::read_file(errPath);
  return r;
}

// Runs the updater with the arguments in `folder`; its output is collected in files of a folder of
// its own. together: standard output and standard error go to one pipe, as with "2>&1 | less".
// env: variables ("NAME=value") set for the program in place of this process's own.
Result runUpdater(const std::string &folder, const std::vector<std::string> &args, bool together = false,
                  const std::vector<std::string> &env = {})
{
  std::vector<std::string> texts = {kUpdaterProgram};
  texts.insert(texts.end(), args.begin(), args.end());
  return runProgram(folder, std::move(texts), together, env);
}

Result runUpdater(const TestTempDir &folder, const std::vector<std::string> &args, bool together = false)
{
  return runUpdater(folder.path(), args, together);
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Every entry below the folder: a file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> contents(const std::string &folder)
{
  std::map<std::string, std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    out[std::filesystem::relative(e.path(), folder)] =
        e.is_directory() ? "<folder>" : test_files::read_file(e.path().string());
  return out;
}

// The text with "$T" replaced by the target and "$" by the working folder.
std::string expand(std::string text, const std::string &working, const std::string &target)
{
  for (size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, target);
  for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, working);
  return text;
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
      {"a project leading out of the folder", {"-p", "../../x"}, "Project name ../../x is not valid: it holds a '/'"},
      {"missing game folder", {"-p", "game", "-f", "missing"}, "Target folder $/missing doesn't exist"},
      {"a file as game folder",
       {"-p", "game", "-f", "/dev/null"},
       "Target folder /dev/null is a file, not a folder"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir folder;
    std::string line = c.line;
    if (size_t at = line.find('$'); at != std::string::npos) line.replace(at, 1, folder.path());
    const Result r = runUpdater(folder, c.args);
    EXPECT_EQ(r.code, 1);
    // The reason comes once, with the error; standard output does not repeat it.
    EXPECT_FALSE(has(r.out, line)) << r.out;
    EXPECT_TRUE(has(r.err, "Error: UPDATER_ERROR_CONFIG: the options could not be read (" + line + ")\n")) << r.err;
  }
}

// A command line the job would misread is refused before anything is read or written: one line on
// standard error that names the switch or file and why, exit code 1, and the working folder (with a
// person's own files) and the target folder as they were. Unchecked, a mistyped -f made the working
// folder the game folder, which -c then emptied of everything the game does not know.
TEST(UpdaterCommandTest, aCommandLineTheJobWouldMisreadIsRefusedWithOneLineAndTouchesNothing)
{
  struct Case
  {
    const char *name;
    std::vector<std::string> args; // $T: the target folder, $: the working folder
    std::string line;
  };
  std::vector<Case> cases = {
      {"a value after '='",
       {"-p", "game", "--folder=$T", "-c"},
       "switch --folder=$T: give the value after a blank, as in --folder \"$T\""},
      {"a mistyped switch",
       {"-p", "game", "--folde", "$T", "-c"},
       "unknown switch --folde (updater --help lists the switches)"},
      {"an unknown switch with a value",
       {"--dow_speed", "100", "-p", "game", "-f", "$T"},
       "unknown switch --dow_speed (updater --help lists the switches)"},
      {"an unknown switch",
       {"--bogus", "-p", "game", "-f", "$T"},
       "unknown switch --bogus (updater --help lists the switches)"},
      {"the project after '='",
       {"--project=game", "-f", "$T"},
       "switch --project=game: give the value after a blank, as in --project \"game\""},
      {"a project without its value", {"-f", "$T", "-p"}, "switch -p needs a value"},
      {"a folder without its value", {"-p", "game", "-f"}, "switch -f needs a value"},
      {"an empty folder", {"-p", "game", "-f", "", "-c"}, "switch -f needs a value"},
      {"a number that is none",
       {"--down_speed", "abc", "-p", "game", "-f", "$T"},
       "switch --down_speed needs a whole number of 0 or more, not \"abc\""},
      {"a negative number",
       {"--down_speed", "-5", "-p", "game", "-f", "$T"},
       "switch --down_speed needs a number; \"-5\" after it is taken for a switch"},
      {"a yes-or-no switch with a path",
       {"-p", "game", "-c", "$T"},
       "switch -c takes no value, or yes or no, not \"$T\""},
      {"a stray argument",
       {"foo", "-p", "game", "-f", "$T"},
       "unexpected argument \"foo\": every value follows its switch"},
      {"a missing configuration",
       {"--config", "missing.blk", "-p", "game", "-f", "$T"},
       "configuration file $/missing.blk doesn't exist"},
      {"a folder as configuration",
       {"--config", "myproject", "-p", "game", "-f", "$T"},
       "configuration file $/myproject is a folder, not a file"},
      {"a configuration that is no BLK",
       {"--config", "broken.blk", "-p", "game", "-f", "$T"},
       "configuration file $/broken.blk is not BLK text (BLK error '$/broken.blk',1: expected identifier)"},
      {"a configured value of the wrong type",
       {"--config", "wrong.blk", "-f", "$T"},
       "configuration file $/wrong.blk: project:i must be project:t (a text)"},
      {"a wrong type in updater.blk",
       {"-p", "game", "-f", "$T"},
       "configuration file $/updater.blk: download/down_speed:t must be download/down_speed:i (a whole "
       "number)"},
  };
  // Root reads any file: the case needs another user.
  if (geteuid() != 0)
    cases.push_back({"an unreadable configuration",
                     {"--config", "secret.blk", "-p", "game", "-f", "$T"},
                     "configuration file $/secret.blk can't be read: Permission denied"});
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir working, target;
    std::filesystem::create_directories(working.file("myproject"));
    test_files::write_file(working.file("myproject/thesis.txt"), "chapter 1");
    test_files::write_file(working.file("notes.txt"), "my notes");
    test_files::write_file(working.file("wrong.blk"), "project:i=5\n");
    test_files::write_file(working.file("broken.blk"), "project:t=\"g\" {{{ broken");
    test_files::write_file(working.file("updater.blk"), "download{\n  down_speed:t=\"fast\"\n}\n");
    test_files::write_file(working.file("secret.blk"), "project:t=\"game\"\n");
    ::chmod(working.file("secret.blk").c_str(), 0);
    const std::map<std::string, std::string> before = contents(working.path());
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(expand(a, working.path(), target.path()));

    const Result r = runUpdater(working, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "updater: " + expand(c.line, working.path(), target.path()) + "\n");
    EXPECT_EQ(contents(working.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
  }
}

// A machine in a temporary folder for the refusals below: a home folder (HOME) with the user's files,
// a data folder (XDG_DATA_HOME) and a runtime folder (XDG_RUNTIME_DIR) that stay empty, and beside
// them games/game (the game folder, with saves), a sibling game and a file of the games folder. The
// updater runs in work/, which holds the configuration files of the cases.
class RefusalMachine
{
public:
  RefusalMachine()
  {
    for (const char *f : {"home", "data", "run", "work", "games/game/saves/sub", "games/other"})
      std::filesystem::create_directories(root.file(f));
    test_files::write_file(root.file("home/diary.txt"), "dear diary");
    test_files::write_file(root.file("games/game/saves/save1"), "level 9");
    test_files::write_file(root.file("games/game/user.cfg"), "volume=3");
    test_files::write_file(root.file("games/other/other.bin"), "another game");
    test_files::write_file(root.file("games/notes.txt"), "my notes");
    ::mkfifo(root.file("work/pipe.blk").c_str(), 0600);
  }

  std::string game() const { return root.file("games/game"); }
  std::string file(const std::string &relative) const { return root.file(relative); }

  // Runs the updater in work/ with the folder's arguments ($R: the temporary root, $G: the game
  // folder) and a configuration file there when `config` is not empty. Checks the exit code 1, that
  // the output (standard output and error on one pipe) names the refusal in one line, `line` ($R and
  // $G as in the arguments) after the error code or the program's name, and that nothing anywhere
  // changed: no file or folder gone or made, none in the data or runtime folders.
  // wrapper: a program and its first arguments that run the updater ($R and $G as in the arguments),
  // whose path and arguments follow them; none: the updater runs itself.
  void expectRefused(std::vector<std::string> args, const std::string &config, std::string line, bool early,
                     std::vector<std::string> wrapper = {})
  {
    if (!config.empty()) test_files::write_file(root.file("work/job.blk"), expandPaths(config));
    for (std::string &a : args) a = expandPaths(a);
    for (std::string &w : wrapper) w = expandPaths(w);
    line = expandPaths(line);
    const std::map<std::string, std::string> before = listing();
    wrapper.push_back(kUpdaterProgram);
    wrapper.insert(wrapper.end(), args.begin(), args.end());
    const Result r = runProgram(root.file("work"), wrapper, true,
                                {"HOME=" + root.file("home"), "XDG_DATA_HOME=" + root.file("data"),
                                 "XDG_RUNTIME_DIR=" + root.file("run")});
    EXPECT_EQ(r.code, 1) << r.out;
    const std::string shown =
        early ? "updater: " + line : "Error: UPDATER_ERROR_CONFIG: the options could not be read (" + line + ")";
    EXPECT_EQ(problemLines(r.out), std::vector<std::string>{shown}) << r.out;
    EXPECT_EQ(count(r.out, line), 1u) << r.out;
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(std::filesystem::is_empty(root.file("data")));
    EXPECT_TRUE(std::filesystem::is_empty(root.file("run")));
    ::unlink(root.file("work/job.blk").c_str());
  }

private:
  // The lines that tell a problem: the error reports and the program's own refusals.
  static std::vector<std::string> problemLines(const std::string &out)
  {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    {
      const std::string line = out.substr(start, end - start);
      if (line.rfind("Error", 0) == 0 || line.rfind("updater:", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::string expandPaths(std::string text) const
  {
    for (size_t at; (at = text.find("$G")) != std::string::npos;) text.replace(at, 2, game());
    for (size_t at; (at = text.find("$R")) != std::string::npos;) text.replace(at, 2, root.path());
    return text;
  }

  // Every entry below the root but the case's configuration file; a pipe as "<pipe>".
  std::map<std::string, std::string> listing() const
  {
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root.path()))
    {
      const std::string rel = std::filesystem::relative(e.path(), root.path());
      if (rel == "work/job.blk") continue;
      out[rel] = e.is_directory()      ? "<folder>"
                 : e.is_fifo()         ? "<pipe>"
                                       : test_files::read_file(e.path().string());
    }
    return out;
  }

  TestTempDir root;
};

// A cache folder (-cf, --cache_folders, the configuration's cache_folders) is emptied when a new version
// comes. One that is the game folder, holds it, or is the home folder ends the command before anything
// is read or written, with one line that names it and why. Unguarded, "-cf .." emptied the games
// folder: the sibling game, its files and the game itself. The root ("-cf /") is refused by the same
// guard; its case is checked on the options reader alone, where nothing could be deleted.
TEST(UpdaterCommandTest, aCacheFolderThatHoldsTheGameOrTheUsersFilesIsRefusedAndNothingIsTouched)
{
  struct Case
  {
    const char *name;
    std::vector<std::string> args;
    std::string config; // work/job.blk, none when empty
    std::string line;
  };
  const Case cases[] = {
      {"the game's parent, relative", {"-p", "game", "-f", "$G", "-cf", ".."}, "",
       "cache folder $G/.. (that is $R/games) holds the game folder $G"},
      {"the game's parent", {"-p", "game", "-f", "$G", "--cache_folders", "$R/games"}, "",
       "cache folder $R/games holds the game folder $G"},
      {"the game folder, relative", {"-p", "game", "-f", "$G", "-cf", "."}, "",
       "cache folder $G/. (that is $G) is the game folder itself"},
      {"the game folder", {"-p", "game", "-f", "$G", "-c", "-cf", "$G"}, "", "cache folder $G is the game folder itself"},
      {"the home folder", {"-p", "game", "-f", "$G", "-cf", "$R/home"}, "", "cache folder $R/home is the home folder"},
      {"a folder that holds the home folder", {"-p", "game", "-f", "$G", "-cf", "$R"}, "",
       "cache folder $R holds the home folder $R/home"},
      {"the parent in the configuration", {"--config", "job.blk"},
       "project:t=\"game\"\nfolder:t=\"$G\"\ncache_folders{\n  c:t=\"..\"\n}\n",
       "cache folder $G/.. (that is $R/games) holds the game folder $G"},
      {"an empty entry in the configuration", {"--config", "job.blk"},
       "project:t=\"game\"\nfolder:t=\"$G\"\ncache_folders{\n  c:t=\"\"\n}\n",
       "configuration file $R/work/job.blk: an entry of cache_folders is empty (it would name the game folder)"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RefusalMachine machine;
    machine.expectRefused(c.args, c.config, c.line, false);
  }
}

// A bind mount is another path to the folder it mounts: one of the folder that holds the home folder,
// or of the game's parent, given as a cache folder is refused as that folder is, exit code 1 and
// nothing deleted. Before, the guard knew only the root, the home and the game folder by identity, and
// the bind mount of the home's parent was accepted and emptied when a new version came. The mounts
// exist in the command's own private mount namespace alone.
TEST(UpdaterCommandTest, aBindMountOfAFolderThatHoldsTheHomeOrTheGameIsRefusedAsACacheFolder)
{
  if (runProgram("/", {"unshare", "-m", "--propagation", "private", "true"}, true, {}).code != 0)
    GTEST_SKIP() << "no mount namespace of our own here";
  struct Case
  {
    const char *name;
    std::string bound, mountPoint, line; // mountPoint: below the machine's root
  };
  const Case cases[] = {
      {"the home's parent", "$R", "games/other/rootmnt",
       "cache folder $R/games/other/rootmnt is $R, which holds the home folder $R/home"},
      {"the game's parent", "$R/games", "games/other/gamesmnt",
       "cache folder $R/games/other/gamesmnt is $R/games, which holds the game folder $G"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RefusalMachine machine;
    std::filesystem::create_directories(machine.file(c.mountPoint));
    machine.expectRefused({"-p", "game", "-f", "$G", "-cf", "$R/" + c.mountPoint}, "", c.line, false,
                          {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                           "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh", c.bound,
                           "$R/" + c.mountPoint});
  }
}

// A command that names a value twice (on the command line or in the configuration), a configuration
// name no option reads, a kept entry that is no text or a kept file that is a folder ends before
// anything is read or written, with one line that says why. Before, "-f A -f B" worked on the folder
// first in byte order, "foldr:t=..." left the working folder the game folder (and clear:b=yes purged
// it), a folder named twice in the configuration was the first one, "keep_files{ f:i=1 }" was skipped,
// and "-cc saves" kept nothing of saves/.
TEST(UpdaterCommandTest, aCommandThatWouldActOnWhatItDidNotNameIsRefusedAndNothingIsTouched)
{
  struct Case
  {
    const char *name;
    std::vector<std::string> args;
    std::string config;
    std::string line;
    bool early; // refused by the command's check, before the job's first line
  };
  const Case cases[] = {
      {"a folder given twice", {"-p", "game", "-f", "$G", "-c", "-f", "$R/home"}, "",
       "switch -f is given 2 times: it takes one value", true},
      {"a folder in both spellings", {"-p", "game", "--folder", "$R/home", "-c", "-f", "$G"}, "",
       "switches -f and --folder are one option: give it once", true},
      {"a project given twice", {"-p", "zzz", "-p", "game", "-f", "$G"}, "",
       "switch -p is given 2 times: it takes one value", true},
      {"a name no option reads", {"--config", "job.blk"},
       "project:t=\"game\"\nfoldr:t=\"$G\"\nclear:b=yes\n",
       "configuration file $R/work/job.blk names foldr, which the updater does not read", true},
      // The configuration's reader took the first folder, and purged it.
      {"a folder named twice in the configuration", {"--config", "job.blk"},
       "project:t=\"game\"\nfolder:t=\"$R/home\"\nfolder:t=\"$G\"\nclear:b=yes\n",
       "configuration file $R/work/job.blk names folder more than once: it takes one value", true},
      {"a flag in both spellings with two values", {"-p", "game", "-f", "$G", "-c", "1", "--clear", "0"}, "",
       "switches -c and --clear are one option: give it once", true},
      // Skipped, the entry kept nothing.
      {"a kept file that is no text", {"--config", "job.blk"},
       "project:t=\"game\"\nfolder:t=\"$G\"\nclear:b=yes\nkeep_files{\n  f:i=1\n}\n",
       "configuration file $R/work/job.blk: keep_files/f:i must be keep_files/f:t (a text)", true},
      {"a cache folder that is no text", {"--config", "job.blk"},
       "project:t=\"game\"\nfolder:t=\"$G\"\ncache_folders{\n  a:i=3\n}\n",
       "configuration file $R/work/job.blk: cache_folders/a:i must be cache_folders/a:t (a text)", true},
      {"a kept folder", {"-p", "game", "-f", "$G", "-c", "-cc", "saves"}, "",
       "keep file \"saves\" names no file (it is a folder): -cc and keep_files keep files, one by one", false},
      {"a kept name ending with '/'", {"-p", "game", "-f", "$G", "-c", "-cc", "saves/"}, "",
       "keep file \"saves/\" names no file (it ends with '/'): -cc and keep_files keep files, one by one", false},
      {"a kept mask", {"-p", "game", "-f", "$G", "-c", "-cc", "saves/*"}, "",
       "keep file \"saves/*\" names no file ('*' and '?' are no wildcards there): -cc and keep_files keep files, "
       "one by one",
       false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RefusalMachine machine;
    machine.expectRefused(c.args, c.config, c.line, c.early);
  }
}

// A project, configuration or previous manifest that cannot serve ends the command before anything is
// made, with its reason in one line. Before, the reason went only to the log (or was none: "Wrong
// config X", "File X doesn't exist" for a folder), after the data folder had been made.
TEST(UpdaterCommandTest, aRefusedOptionSaysWhyInOneLineAndMakesNothing)
{
  struct Case
  {
    const char *name;
    std::vector<std::string> args;
    std::string line;
    bool early; // refused by the command's check, before the job's first line
  };
  const Case cases[] = {
      {"a configuration that is a device", {"--config", "/dev/null", "-p", "game", "-f", "$G"},
       "configuration file /dev/null is not a regular file", true},
      {"a configuration that is a pipe", {"--config", "pipe.blk", "-p", "game", "-f", "$G"},
       "configuration file $R/work/pipe.blk is not a regular file", true},
      {"a project below a folder", {"-p", "a/b", "-f", "$G"}, "Project name a/b is not valid: it holds a '/'", false},
      {"the folder's own name as project", {"-p", ".", "-f", "$G"},
       "Project name . is not valid: it is \".\", a folder's own name", false},
      {"a project with a backslash", {"-p", "a\\b", "-f", "$G"}, "Project name a\\b is not valid: it holds a '\\'",
       false},
      {"a previous manifest that is a folder", {"-p", "game", "-f", "$G", "-oc", "-o", "$R/games"},
       "previous manifest $R/games (-o, old_tsp) is a folder, not a file", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RefusalMachine machine;
    machine.expectRefused(c.args, "", c.line, c.early);
  }
}

// With standard output and standard error on one pipe ("updater --help 2>&1 | less") the usage text
// comes once, without the log's copy of it and without the log's lines about the run. It names
// --config, and every switch that changes nothing here says so and why.
TEST(UpdaterCommandTest, helpOnOnePipeForBothStreamsComesOnceWithEverySwitch)
{
  TestTempDir folder;
  const Result r = runUpdater(folder, {"--help"}, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(count(r.out, "Vornak Updater version "), 1u) << r.out;
  EXPECT_EQ(count(r.out, "Usage: updater [parameters]"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "--help        - Show this message"), 1u) << r.out;
  EXPECT_FALSE(has(r.out, "Started updater")) << r.out;
  EXPECT_FALSE(has(r.out, "Updater command line")) << r.out;
  EXPECT_TRUE(has(r.out, "\n--config <path>                 - Read the options from this file, not from "
                         "updater.blk in the working folder\n"))
      << r.out;
  for (const char *line :
       {"-nu,  --noupdate    - Suppress updater self update (no effect: the updater does "
        "not update itself)\n",
        "-e,  --game_exe <path>          - Set path to the game executable (no effect: the "
        "updater never starts the game)\n",
        "-v,  --version <version>        - Set launcher version (no effect: the updater "
        "does not read it)\n",
        // A switch that deletes, said no, wins over the configuration file.
        "-c,   --clear       - Purify game folder, remove all unknown files (-c 0: not in this run, even when "
        "the configuration file says clear)\n"})
    EXPECT_TRUE(has(r.out, line)) << line << r.out;
}

// The account's own home folder stays guarded whatever HOME says: a user whose password-database home
// is H, running with HOME=/ (or another folder), had -cf H (or a link to H) accepted, and a new version
// emptied H. The user is a real one of the password database: uid 65534, whose entry names H in a copy
// of /etc/passwd bound over it in a mount namespace of the command's own.
TEST(UpdaterCommandTest, theAccountsOwnHomeFolderIsGuardedWhateverHomeSays)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to bind a password database in a mount namespace";
  if (runProgram("/", {"unshare", "-m", "true"}, true, {}).code != 0)
    GTEST_SKIP() << "no mount namespace of our own here";
  const TestTempDir root;
  const std::string home = root.file("home"), game = root.file("games/game");
  for (const char *f : {"home/docs", "games/game", "data", "run"})
    std::filesystem::create_directories(root.file(f));
  test_files::write_file(home + "/diary.txt", "dear diary");
  test_files::write_file(home + "/docs/letter.txt", "a letter");
  std::filesystem::create_directory_symlink(home, game + "/link");
  ::chmod(root.path().c_str(), 0755);
  for (const auto &e : std::filesystem::recursive_directory_iterator(root.path()))
    ::lchown(e.path().c_str(), 65534, 65534);
  // The database: uid 65534's entry with H as its home.
  std::string passwd;
  std::istringstream lines(test_files::read_file("/etc/passwd"));
  for (std::string line; std::getline(lines, line);)
    if (line.find(":x:65534:") == std::string::npos) passwd += line + "\n";
  passwd += "vntest:x:65534:65534::" + home + ":/bin/sh\n";
  test_files::write_file(root.file("passwd"), passwd);
  struct Case
  {
    const char *name;
    std::string homeVariable, cache, line;
  };
  const Case cases[] = {
      {"HOME=/, -cf H", "/", home, "cache folder " + home + " is the home folder"},
      {"HOME=/, -cf a link in the game to H", "/", "link",
       "cache folder " + game + "/link (that is " + home + ") is the home folder"},
      {"HOME another folder, -cf H", root.file("data"), home, "cache folder " + home + " is the home folder"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const Result r = runProgram(
        root.path(),
        {"unshare", "-m", "/bin/sh", "-c",
         "mount --bind \"$0\" /etc/passwd && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"",
         root.file("passwd"), kUpdaterProgram, "-p", "game", "-f", game, "-cf", c.cache},
        true,
        {"HOME=" + c.homeVariable, "XDG_DATA_HOME=" + root.file("data"), "XDG_RUNTIME_DIR=" + root.file("run")});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: UPDATER_ERROR_CONFIG: the options could not be read (" + c.line + ")\n"))
        << r.out;
    EXPECT_EQ(test_files::read_file(home + "/diary.txt"), "dear diary");
    EXPECT_EQ(test_files::read_file(home + "/docs/letter.txt"), "a letter");
    EXPECT_TRUE(std::filesystem::is_empty(root.file("data")));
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
