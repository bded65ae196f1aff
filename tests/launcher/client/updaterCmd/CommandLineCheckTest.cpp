/*
 * Checks what updaterCommandLineProblem says about whole command lines: an empty text means the
 * line is accepted, anything else is the reason for refusing it. Both tests feed a table of lines
 * through problem() and compare the exact text. The configuration files that lines name are
 * written to a test folder first, since the check reads them. Some refused lines differ from an
 * accepted one in a single detail, so the two tables mark the border between them and are best
 * changed together.
 */
#include "updaterCmd/commandLineCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/TestTempDir.h"
#include "support/testFiles.h"

namespace
{
// Puts "updater" in front because the first argument is the program's own name, so the tables hold
// just what follows it. The pointers refer to the strings in args, which outlive the call, and the
// array ends without the null pointer that main's argv has: the count alone gives its length.
std::string problem(const std::vector<std::string> &args)
{
  std::vector<const char *> argv = {"updater"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  return updaterCommandLineProblem(int(argv.size()), argv.data());
}
} // namespace

// Every form the job reads as meant passes: the check refuses only what the job would misread.
TEST(CommandLineCheckTest, theFormsTheJobReadsAsMeantPass)
{
  TestTempDir dir;
  const std::string config = dir.file("job.blk");
  test_files::write_file(
      config, "project:t=\"game\"\nclear:b=yes\nver_check_timeout:i=30\nmin_speed:i64=5000\n"
              "download{\n  down_speed:i=100\n  no_dht:b=yes\n}\ntrackers{\n  t:t=\"udp://a:1\"\n}\n");
  // Yes/no switches may come in both spellings when the two agree: -c 0 with --clear no passes,
  // while -c 1 with --clear 0 is refused in the next test. The folder option has no such
  // allowance: -f /a with --folder /a is refused although the values are equal.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"-p", "game", "-f", "/games/game"},
      {"--project", "game", "--folder", "/games/game", "--tag", "beta"},
      {"-p", "game", "-c", "0"},
      {"-p", "game", "-c", "0", "--clear", "no"}, // both spellings, one value: one option given once
      {"-p", "game", "-un", "off", "--uninstall", "0"},
      {"-p", "game", "-c", "--clear"},
      {"-h", "--help"},
      {"-p", "game", "--clear", "YES", "-un", "off", "--seed", "on", "--no_utp", "true"},
      {"-p", "game", "-tr", "a", "-tr", "b", "--trackers", "a"},
      {"-p", "game", "-cf", "c1", "--cache_folders", "c2", "-cc", "a", "-cc", "b", "-ie", "x", "--ignore_exe", "y"},
      {"-p", "game", "--down_speed", "0", "--up_speed", "2147483647", "-ms", "10", "-ds", "20"},
      {"-p", "game.beta", "-cc", "user.cfg", "-cf", "cache", "-ie", "tool.exe", "-o", "old.tsp"},
      {"-p", "game", "-e", "game.sh", "-ep", "x", "-po", "80", "-id", "7", "-v", "1.2", "-vc", "5"},
      {"-p", "game", "-hp", "http://h/", "-pp", "h:1", "-dtr", "http://t/", "-oc", "-op", "-fc", "-np"},
      {"--config", config},
      {"-h", "--config", dir.file("missing.blk")}, // the usage text needs no configuration
      {"--help"},
  };
  for (const std::vector<std::string> &args : lines)
  {
    // The lines have no names, so a failure prints the whole line.
    std::string joined;
    for (const std::string &a : args) joined += a + " ";
    EXPECT_EQ(problem(args), "") << joined;
  }
}

// What the job's options reader would refuse about the switches and the configuration file, the check
// refuses with the same reason: it asks the same table and the same reading of the file.
TEST(CommandLineCheckTest, refusesWhatTheJobsReaderRefuses)
{
  TestTempDir dir;
  // Each of these files has one mistake beside a valid project entry, so the expected reason can
  // come from nothing else in it.
  test_files::write_file(dir.file("foldr.blk"), "project:t=\"game\"\nfoldr:t=\"/x\"\nclear:b=yes\n");
  test_files::write_file(dir.file("speed.blk"), "project:t=\"game\"\ndownload{\n  sped:i=5\n}\n");
  test_files::write_file(dir.file("twice.blk"),
                         "project:t=\"game\"\nfolder:t=\"/games/game\"\nfolder:t=\"/home/me\"\nclear:b=yes\n");
  test_files::write_file(dir.file("cache.blk"), "project:t=\"game\"\ncache_folders{\n  a:i=3\n}\n");
  test_files::write_file(dir.file("keep.blk"), "project:t=\"game\"\nkeep_files{\n  k:r=1.5\n}\n");
  test_files::write_file(dir.file("trackers.blk"), "project:t=\"game\"\ntrackers{\n  t:t=\"udp://a:1\"\n  n:i=3\n}\n");
  // An ordinary open for reading would wait here for a writer that never comes, and this test sets
  // no time limit: a check that opened the FIFO that way would hang instead of failing.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case
  {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-p", "game", "-f", "/a", "-c", "-f", "/b"}, "switch -f is given 2 times: it takes one value"},
      {{"-p", "zzz", "-p", "game"}, "switch -p is given 2 times: it takes one value"},
      {{"--down_speed", "5", "--down_speed", "1000000", "-p", "game"},
       "switch --down_speed is given 2 times: it takes one value"},
      {{"-p", "game", "-f", "/a", "--folder", "/a"}, "switches -f and --folder are one option: give it once"},
      {{"-p", "game", "-c", "1", "--clear", "0"}, "switches -c and --clear are one option: give it once"},
      {{"-p", "game", "-un", "--uninstall", "no"}, "switches -un and --uninstall are one option: give it once"},
      {{"-p", "game", "-c", "0", "-c", "0"}, "switch -c is given 2 times: it takes one value"},
      {{"-h", "-h"}, "switch -h is given 2 times: it takes one value"},
      {{"--config", dir.file("foldr.blk")},
       "configuration file " + dir.file("foldr.blk") + " names foldr, which the updater does not read"},
      {{"--config", dir.file("speed.blk")},
       "configuration file " + dir.file("speed.blk") + " names download/sped, which the updater does not read"},
      {{"--config", dir.file("twice.blk")},
       "configuration file " + dir.file("twice.blk") + " names folder more than once: it takes one value"},
      {{"--config", dir.file("cache.blk")},
       "configuration file " + dir.file("cache.blk") + ": cache_folders/a:i must be cache_folders/a:t (a text)"},
      {{"--config", dir.file("keep.blk")},
       "configuration file " + dir.file("keep.blk") + ": keep_files/k:r must be keep_files/k:t (a text)"},
      // The job skips such an entry of another list; the command refuses it as any value of a wrong type.
      {{"--config", dir.file("trackers.blk")},
       "configuration file " + dir.file("trackers.blk") + ": trackers/n:i must be trackers/n:t (a text)"},
      {{"--config", "/dev/null", "-p", "game"}, "configuration file /dev/null is not a regular file"},
      {{"--config", dir.file("fifo"), "-p", "game"}, "configuration file " + dir.file("fifo") + " is not a regular file"},
  };
  // Several lines begin with the same switch, so the first argument only hints at the case; the
  // expected text in the failure message tells them apart.
  for (const Case &c : cases) EXPECT_EQ(problem(c.args), c.problem) << c.args.front();
}
