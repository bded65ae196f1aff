// What a purify of an installed game keeps, and whether one runs at all, as the updater's options
// name it: the kept files (-cc) in every spelling, and clear or uninstall said no on the command line
// while the configuration file says yes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testFiles.h"
#include "updaterServices.h"

namespace purify_options_test
{
// The text with "$G" replaced by the game folder and "$L" by a link to it.
std::string expanded(std::string text, const std::string &game, const std::string &link)
{
  for (size_t at; (at = text.find("$G")) != std::string::npos;) text.replace(at, 2, game);
  for (size_t at; (at = text.find("$L")) != std::string::npos;) text.replace(at, 2, link);
  return text;
}

// Installs the first version of the game, with a peer so that the web seed's pace does not count.
void installFirstVersion(UpdaterServices &s)
{
  ASSERT_TRUE(s.publish(1)) << s.problem;
  UpdaterRun run(s, {"-p", "game", "-f", s.gameFolder(), "-pp", "127.0.0.1:" + std::to_string(s.peerPort())});
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  ASSERT_TRUE(s.gameMatches(1, &why)) << why;
}

// A kept file is the file its entry names, however the entry spells it: before, only a leading "./"
// was set aside, the check took the entry as one file, and purify compared its bytes with the
// listing's, so each of these deleted saves/keep.txt. The configuration file is kept the same way.
TEST(UpdaterPurifyOptionsTest, aKeptFileSurvivesAPurifyInEverySpelling)
{
  UpdaterServices s;
  installFirstVersion(s);
  const std::string link = s.dir().file("Games/link");
  ASSERT_EQ(::symlink(s.gameFolder().c_str(), link.c_str()), 0);
  struct Case
  {
    const char *name;
    std::string folder;            // -f
    std::vector<std::string> keep; // what names saves/keep.txt
  };
  const Case cases[] = {
      {"relative", "$G", {"-cc", "saves/keep.txt"}},
      {"relative after ./", "$G", {"-cc", "./saves/keep.txt"}},
      {"absolute", "$G", {"-cc", "$G/saves/keep.txt"}},
      {"a doubled separator", "$G", {"-cc", "saves//keep.txt"}},
      {"a dot", "$G", {"-cc", "saves/./keep.txt"}},
      {"up and down again", "$G", {"-cc", "../game/saves/keep.txt"}},
      {"absolute with a doubled separator", "$G", {"-cc", "$G//saves/keep.txt"}},
      {"absolute, up and down again", "$G", {"-cc", "$G/../game/saves/keep.txt"}},
      {"the game folder through a link, the file in its real form", "$L", {"-cc", "$G/saves/keep.txt"}},
      {"through a link to the game folder", "$G", {"-cc", "$L/saves/keep.txt"}},
      {"the configuration file, through a link to the game folder", "$G", {"--config", "$L/saves/keep.txt"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(s.file("saves"));
    std::filesystem::create_directories(s.file("mods"));
    // A save that is a configuration file too, for the last case.
    test_files::write_file(s.file("saves/keep.txt"), "project:t=\"game\"\n");
    test_files::write_file(s.file("saves/scratch.tmp"), "junk");
    test_files::write_file(s.file("mods/alien.txt"), "not ours");
    std::vector<std::string> args = {"-p", "game", "-f", expanded(c.folder, s.gameFolder(), link), "-c"};
    for (const std::string &a : c.keep) args.push_back(expanded(a, s.gameFolder(), link));
    UpdaterRun purify(s, args);
    ASSERT_EQ(purify.wait(), 0) << purify.output();
    EXPECT_NE(purify.out().find("Stage: UPDATER_PURIFYING"), std::string::npos) << purify.output();
    EXPECT_EQ(test_files::read_file(s.file("saves/keep.txt")), "project:t=\"game\"\n") << purify.output();
    EXPECT_FALSE(std::filesystem::exists(s.file("saves/scratch.tmp")));
    EXPECT_FALSE(std::filesystem::exists(s.file("mods")));
    std::string why;
    EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  }
}

// Clear and uninstall delete: said no on the command line they are off for the run, whatever the
// configuration file says; both spellings with one value are one switch. Before, "-c 0" with
// clear:b=yes in the configuration purged the user's file anyway, "-c 0 --clear 0" was refused, and
// so was "-un 0 --uninstall 0".
TEST(UpdaterPurifyOptionsTest, aDeletingFlagTheCommandLineTurnsOffDeletesNothing)
{
  UpdaterServices s;
  installFirstVersion(s);
  const std::string config = s.dir().file("job.blk");
  struct Case
  {
    const char *name;
    std::string config; // job.blk, given with --config; none when empty
    std::vector<std::string> args;
    int code;
    bool purged; // the user's file is gone, the game stays
    std::string refusal;
  };
  const std::string clearConfig = "project:t=\"game\"\nfolder:t=\"$G\"\nclear:b=yes\n";
  const std::string uninstallConfig = "project:t=\"game\"\nfolder:t=\"$G\"\nuninstall:b=yes\n";
  const Case cases[] = {
      {"-c 0 against the configuration", clearConfig, {"-c", "0"}, 0, false, ""},
      {"-c no against the configuration", clearConfig, {"-c", "no"}, 0, false, ""},
      {"--clear false against the configuration", clearConfig, {"--clear", "false"}, 0, false, ""},
      {"-c off against the configuration", clearConfig, {"-c", "off"}, 0, false, ""},
      {"-c 0 --clear 0 against the configuration", clearConfig, {"-c", "0", "--clear", "0"}, 0, false, ""},
      {"-c 0 --clear 0", "", {"-p", "game", "-f", "$G", "-c", "0", "--clear", "0"}, 0, false, ""},
      {"-un 0 against the configuration", uninstallConfig, {"-un", "0"}, 0, false, ""},
      {"-un 0 --uninstall 0 against the configuration",
       uninstallConfig,
       {"-un", "0", "--uninstall", "0"},
       0,
       false,
       ""},
      {"-c 1 --clear 0",
       "",
       {"-p", "game", "-f", "$G", "-c", "1", "--clear", "0"},
       1,
       false,
       "updater: switches -c and --clear are one option: give it once"},
      {"-un 0 --uninstall 1",
       "",
       {"-p", "game", "-f", "$G", "-un", "0", "--uninstall", "1"},
       1,
       false,
       "updater: switches -un and --uninstall are one option: give it once"},
      {"the configuration's clear alone purges", clearConfig, {}, 0, true, ""},
      {"-c --clear purge", "", {"-p", "game", "-f", "$G", "-c", "--clear"}, 0, true, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    test_files::write_file(s.file("mysave.dat"), "my save");
    std::vector<std::string> args;
    if (!c.config.empty())
    {
      test_files::write_file(config, expanded(c.config, s.gameFolder(), ""));
      args = {"--config", config};
    }
    for (const std::string &a : c.args) args.push_back(expanded(a, s.gameFolder(), ""));
    UpdaterRun run(s, args);
    EXPECT_EQ(run.wait(), c.code) << run.output();
    EXPECT_EQ(std::filesystem::exists(s.file("mysave.dat")), !c.purged) << run.output();
    if (!c.purged)
    {
      EXPECT_EQ(test_files::read_file(s.file("mysave.dat")), "my save");
    }
    const std::string out = run.out();
    EXPECT_EQ(out.find("Stage: UPDATER_PURIFYING") != std::string::npos, c.purged) << run.output();
    EXPECT_EQ(out.find("Stage: UPDATER_UNINSTALLING"), std::string::npos) << run.output();
    if (!c.refusal.empty())
    {
      EXPECT_EQ(run.err(), c.refusal + "\n");
    }
    std::string why;
    EXPECT_TRUE(s.gameMatches(1, &why)) << why;
    ::unlink(config.c_str());
  }
}

} // namespace purify_options_test
