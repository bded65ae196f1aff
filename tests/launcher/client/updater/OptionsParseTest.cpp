/*
 * Runs the updater's option parse on argument vectors and BLK configuration texts, and checks the
 * record it fills or the one-line refusal it leaves. The fixture owns a working folder and a parse
 * helper that writes the configuration, silences the console and removes the file again, so each
 * table row starts without a leftover updater.blk. Most tests walk a table: make the folders the
 * rows need, parse into a record, then compare fields, the refusal and the captured log. Some go
 * on to empty the cache folders the parse accepted, because the same path rules decide what gets
 * deleted there. Rows of one test share the folder tree, so a step that changes it has to put it
 * back before the next row.
 */
#include "updater/TsUpdaterOptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "updater/tsUpdaterStatus.h"
#include "updaterTestSupport.h"

namespace
{

// Relative ignore_exe entries are expected under this folder, the one that holds the running test
// program, and not under the game folder or the working folder.
std::string exeFolder()
{
  return tsPathGetParent(tsGetExePath());
}

// The entries of a path set in its order.
template <class Set> std::vector<std::string> list(const Set &paths)
{
  // Turned into vectors, two sets are compared string by string and in order, so paths that differ
  // only in '/' against '\\' cannot pass as equal.
  return std::vector<std::string>(paths.begin(), paths.end());
}

// GoogleTest builds a new fixture object for each test, so folders and files made in one test are
// not seen by another. Rows inside one test do share them.
class OptionsParseTest : public testing::Test
{
protected:
  void SetUp() override { quietBlkReader(); }

  // Parses into `options`, with updater.blk holding `config` during the parse when it is not empty.
  bool parse(TsUpdaterOptions &options, const std::vector<std::string> &args, const std::string &config = "")
  {
    // An empty text writes no file, which is how rows test a missing configuration. The file is
    // unlinked after the parse; were it left, the next row with an empty text would read this
    // row's settings. A configuration named with --config elsewhere is not touched.
    if (!config.empty()) work.write("updater.blk", config);
    // Holds the argument strings whose argv is handed to the parse, so it has to outlive that
    // call.
    Args a(args);
    testing::internal::CaptureStdout(); // the parse's console lines
    const bool ok = options.parse(a.argv(), a.argc());
    // Ends the capture and drops the text. GoogleTest allows one stdout capture at a time, so each
    // one must be closed before a test starts its own, as the clean-up tests do.
    testing::internal::GetCapturedStdout();
    ::unlink(work.file("updater.blk").c_str());
    return ok;
  }

  // The tests use it as the process's current folder: names such as "game" given to the parse are
  // expected back as paths below it.
  ScopedWorkFolder work;
};

// One row of the combination table. The check gets the working folder as an argument because
// expected paths are absolute and the folder's name is known only at run time.
struct ParseCase
{
  // Shown by SCOPED_TRACE with each failure of the row, since the line of a failed check alone
  // would not tell which row was running.
  const char *name;
  std::string config; // updater.blk, none when empty
  // The first element stands in the program-name place and is no switch, so {""} means a command
  // line without switches.
  std::vector<std::string> args;
  // Called only after a successful parse.
  std::function<void(const TsUpdaterOptions &, const ScopedWorkFolder &)> check;
};

// Each row is parsed into a new record and pins one rule of precedence between defaults,
// configuration and switches: a single value from a switch replaces the configured one, URL lists
// unite, and path lists given by switch replace the configured list.
TEST_F(OptionsParseTest, switchesAndConfigurationCombine)
{
  // Needed by the rows that name "game" as the game folder: a target folder that does not exist is
  // refused.
  work.mkdir("game");
  const ParseCase cases[] = {
      {"project alone, no configuration: defaults",
       "",
       {"", "-p", "game"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       {
         EXPECT_EQ(o.project, "game");
         // Without -f or a configured folder, the working folder is the game folder.
         EXPECT_EQ(o.folder, w.path());
         // The manifest path is made from the game folder and the project name. The next row shows
         // that a dot in the name starts an extension that is replaced: "game.beta" gives
         // game.tsp, not game.beta.tsp.
         EXPECT_EQ(o.tspPath, w.file("game.tsp"));
         EXPECT_EQ(o.configPath, w.file("updater.blk"));
         EXPECT_TRUE(o.utp && o.dht && o.peerExchange && o.trackerExchange);
         EXPECT_FALSE(o.seed || o.clear || o.uninstall || o.help || o.onlychanged || o.force_check);
         EXPECT_EQ(o.ver_check_timeout, 1200000); // the configuration's default, in milliseconds
         // The running program and the configuration file are kept even if no keep list is given,
         // and the configuration's path is in the list although no such file exists in this row.
         EXPECT_EQ(o.purifyKeepList, (TsSysPathSet{tsGetExePath(), w.file("updater.blk")}));
         EXPECT_TRUE(o.trackers.empty() && o.keep_files.empty() && o.ignore_exe.empty());
       }},
      {"a dot in the project name gives way to .tsp",
       "",
       {"", "-p", "game.beta"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       { EXPECT_EQ(o.tspPath, w.file("game.tsp")); }},
      {"configuration values",
       R"(project:t="cfg"; tag:t="beta"; folder:t="game"; old_tsp:t="/x/old.tsp"
          ver_check_timeout:i=5; min_speed:i=100; desired_speed:i=200; dev_tracker:t="http://dev/announce"
          game_exe:t="g"; clear:b=yes; verbose:b=yes
          download { down_speed:i=1000; up_speed:i=500; seed:b=yes; no_dht:b=yes; no_peer_exchange:b=yes; }
          trackers { a:t="udp://t1"; b:t="udp://t2"; n:i=3; })",
       {""},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       {
         EXPECT_EQ(o.project, "cfg");
         EXPECT_EQ(o.tag, "beta");
         EXPECT_EQ(o.folder, w.file("game")); // relative to the working folder
         // Both parts come from the configuration here: folder "game" and project "cfg" give
         // game/cfg.tsp.
         EXPECT_EQ(o.tspPath, w.file("game/cfg.tsp"));
         EXPECT_EQ(o.old_tsp, "/x/old.tsp");
         // The configured 5 is multiplied by 1000, so the record holds 5000 milliseconds. The
         // switch -vc skips this step, as the next row shows with 7.
         EXPECT_EQ(o.ver_check_timeout, 5000);
         EXPECT_EQ(o.min_speed, 100);
         EXPECT_EQ(o.desired_speed, 200);
         EXPECT_EQ(o.dev_tracker, "http://dev/announce");
         EXPECT_EQ(o.game_exe, "g");
         EXPECT_TRUE(o.clear && o.verbose);
         EXPECT_EQ(o.down_speed, 1000);
         EXPECT_EQ(o.up_speed, 500);
         EXPECT_TRUE(o.seed);
         // The configuration states these two in the negative: no_dht and no_peer_exchange set to
         // yes come out as false in the record. The two that are not named keep their default,
         // true.
         EXPECT_FALSE(o.dht || o.peerExchange);
         EXPECT_TRUE(o.utp && o.trackerExchange);
         EXPECT_EQ(o.trackers, (std::set<std::string>{"udp://t1", "udp://t2"})); // the int is skipped
       }},
      {"switches replace configuration values; -vc is taken unscaled",
       R"(project:t="cfg"; tag:t="beta"; min_speed:i=100)",
       {"", "-p", "short", "-t", "", "-vc", "7", "-ms", "5", "--down_speed", "64"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         EXPECT_EQ(o.project, "short");
         // An empty value that is given counts as given: it replaces the configured "beta" and is
         // not taken for a missing switch.
         EXPECT_EQ(o.tag, "");
         EXPECT_EQ(o.ver_check_timeout, 7);
         EXPECT_EQ(o.min_speed, 5);
         EXPECT_EQ(o.down_speed, 64); // handed on as bytes per second, unscaled
       }},
      // Clear and uninstall delete: said no on the command line, they are off whatever the
      // configuration says. Another flag the configuration turns on stays on with one false switch.
      {"one false switch does not turn a configured flag off",
       "project:t=\"g\"; verbose:b=yes; noversion:b=yes",
       {"", "-vv", "0", "--noversion", "no"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_TRUE(o.verbose && o.noversion); }},
      {"-c 0 turns a configured clear off",
       "project:t=\"g\"; clear:b=yes",
       {"", "-c", "0"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.clear); }},
      {"--clear false turns a configured clear off",
       "project:t=\"g\"; clear:b=yes",
       {"", "--clear", "false"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.clear); }},
      {"-c off", "project:t=\"g\"; clear:b=yes", {"", "-c", "off"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.clear); }},
      {"-c no", "project:t=\"g\"; clear:b=yes", {"", "-c", "no"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.clear); }},
      {"-un 0 turns a configured uninstall off",
       "project:t=\"g\"; uninstall:b=yes",
       {"", "-un", "0"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.uninstall); }},
      // Both spellings with one value are one option given once.
      {"-c 0 --clear 0 turns a configured clear off",
       "project:t=\"g\"; clear:b=yes",
       {"", "-c", "0", "--clear", "0"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.clear); }},
      {"-un 0 --uninstall no turns a configured uninstall off",
       "project:t=\"g\"; uninstall:b=yes",
       {"", "-un", "0", "--uninstall", "no"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.uninstall); }},
      {"-vv 0 --verbose 0 turns a configured verbose off",
       "project:t=\"g\"; verbose:b=yes",
       {"", "-vv", "0", "--verbose", "0"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_FALSE(o.verbose); }},
      {"-c --clear yes turn clear on",
       "",
       {"", "-p", "g", "-c", "--clear", "yes"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_TRUE(o.clear); }},
      // The previous manifest is read only with -oc: without, a folder there harms nothing.
      {"a previous manifest that is a folder, without -oc",
       "",
       {"", "-p", "g", "-o", "game"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         EXPECT_EQ(o.old_tsp, "game");
         EXPECT_FALSE(o.onlychanged);
       }},
      {"--no_utp alone turns only uTP off",
       "",
       {"", "-p", "g", "--no_utp"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         EXPECT_FALSE(o.utp);
         EXPECT_TRUE(o.dht && o.peerExchange && o.trackerExchange);
       }},
      {"--no_utp 0 overrides the configuration's no_utp",
       "project:t=\"g\"; download { no_utp:b=yes; }",
       {"", "--no_utp", "0"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_TRUE(o.utp); }},
      {"list switches and blocks unite",
       "project:t=\"g\"; trackers { x:t=\"c\" } p2p_peers { x:t=\"h:1\" }",
       {"", "-tr", "a", "-tr", "b", "--trackers", "a", "-hp", "http://p", "--p2p_peers", "h:2"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         // The switches give a, b and a again, the configuration gives c; the set holds each once.
         EXPECT_EQ(o.trackers, (std::set<std::string>{"a", "b", "c"}));
         EXPECT_EQ(o.http_peers, (std::set<std::string>{"http://p"}));
         // A configured peer and one from the command line stand side by side, unlike the keep
         // list, where a switch drops the configured entries.
         EXPECT_EQ(o.p2p_peers, (std::set<std::string>{"h:1", "h:2"}));
       }},
      {"-cc and --keep_files replace the configured keep list; program and configuration are always kept",
       "project:t=\"g\"; keep_files { f:t=\"y\" }",
       {"", "-cc", "./saves/x", "--keep_files", "z", "-cc", "w"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       {
         // The configured "y" is gone, since one keep switch is enough to replace the whole
         // configured list, and "./saves/x" has lost its leading "./".
         EXPECT_EQ(o.keep_files, (TsSysPathSet{"saves/x", "w", "z"})); // both spellings add; normalised
         // The purge compares full paths, so this list holds the entries joined to the game
         // folder, which is the working folder here, while keep_files holds them as relative
         // names.
         EXPECT_EQ(o.purifyKeepList, (TsSysPathSet{w.file("saves/x"), w.file("w"), w.file("z"), tsGetExePath(),
                                                   w.file("updater.blk")}));
       }},
      {"-cf and --cache_folders both add",
       "project:t=\"g\"; cache_folders { c:t=\"old\" }",
       {"", "-cf", "cache", "--cache_folders", "tmp"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       { EXPECT_EQ(o.cacheFolderPaths, (TsSysPathSet{w.file("cache"), w.file("tmp")})); }},
      {"configured keep files and cache folders are resolved in the game folder",
       "project:t=\"g\"; folder:t=\"game\"; keep_files { f:t=\"saves/a.dat\" } cache_folders { "
       "c:t=\"cache\"; d:t=\"/abs\" }",
       {""},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       {
         // Only the derived list below is made absolute; the entry itself stays relative to the
         // game folder.
         EXPECT_EQ(o.keep_files, (TsSysPathSet{"saves/a.dat"}));
         EXPECT_TRUE(o.purifyKeepList.count(w.file("game/saves/a.dat")));
         // "cache" is joined to the game folder, not to the working folder, and the absolute
         // "/abs" is taken as it stands.
         EXPECT_EQ(o.cacheFolderPaths, (TsSysPathSet{w.file("game/cache"), "/abs"}));
       }},
      {"ignored programs are resolved in the program's folder",
       "project:t=\"g\"; ignore_exe { a:t=\"/opt/x\"; b:t=\"bin\"; }",
       {""},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) {
         // The relative "bin" lands beside the running program and the absolute path is left
         // alone. The game folder plays no part in this list.
         EXPECT_EQ(o.ignore_exe, (TsSysPathSet{tsPathJoin(exeFolder(), "bin"), "/opt/x"}));
       }},
      {"ignored program switches, both spellings, replace the configured ones",
       "project:t=\"g\"; ignore_exe { a:t=\"/opt/x\"; }",
       {"", "-ie", "tresk", "--ignore_exe", "other"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) {
         EXPECT_EQ(o.ignore_exe, (TsSysPathSet{tsPathJoin(exeFolder(), "other"), tsPathJoin(exeFolder(), "tresk")}));
       }},
      {"a switch without value has the value 1; an empty integer is 0",
       "project:t=\"g\"; min_speed:i=9",
       {"", "--down_speed", "--up_speed", "", "-ms", "", "-ds", "fast"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         // The next argument is itself a switch, so --down_speed has no value and reads as 1.
         EXPECT_EQ(o.down_speed, 1);
         EXPECT_EQ(o.up_speed, 0);
         // The empty value replaces the configured 9 and does not fall back to it.
         EXPECT_EQ(o.min_speed, 0);
         // The text "fast" holds no number and reads as 0; it does not end the parse.
         EXPECT_EQ(o.desired_speed, 0);
       }},
      {"--config names the file relative to the working folder",
       "",
       {"", "--config", "conf/other.blk"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w)
       {
         EXPECT_EQ(o.configPath, w.file("conf/other.blk"));
         // The project is named only inside conf/other.blk, so this also shows that the named file
         // was read.
         EXPECT_EQ(o.project, "other");
       }},
      {"keys the parse does not read are ignored",
       "",
       {"", "-p", "g", "-zz", "5", "--what", "-project", "x"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &) { EXPECT_EQ(o.project, "g"); }},
      {"values of another type in the configuration read as absent",
       "project:i=5; min_speed:t=\"x\"; clear:t=\"yes\"",
       {"", "-p", "g"},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &)
       {
         // The integer 5 is not turned into a project name. Had it been read as text, the switch
         // would still win here, so the two checks below carry the rule for values that no switch
         // replaces.
         EXPECT_EQ(o.project, "g");
         EXPECT_EQ(o.min_speed, 0);
         EXPECT_FALSE(o.clear);
       }},
      {"a folder path is canonical",
       "",
       {"", "-p", "g", "-f", "game/../game/."},
       [](const TsUpdaterOptions &o, const ScopedWorkFolder &w) { EXPECT_EQ(o.folder, w.file("game")); }},
  };
  // The row with --config needs this file before the loop starts. The parse helper writes only
  // updater.blk, so the file survives all rows.
  work.mkdir("conf");
  work.write("conf/other.blk", "project:t=\"other\"");
  for (const ParseCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture quiet;
    // A new record per row matters: a second parse into the same one keeps some values of the
    // first, such as trackers and download settings.
    TsUpdaterOptions options;
    // Every case is tried: one refused does not hide the others.
    const bool parsed = parse(options, c.args, c.config);
    EXPECT_TRUE(parsed) << options.refusal;
    // A refused parse may leave fields unset or half filled, so checking them would only bury the
    // refusal printed above under further failures.
    if (parsed) c.check(options, work);
  }
}

// Every refusal is one line, logged and kept as the refusal the run reports (and the updater command
// prints), naming what is wrong and why.
TEST_F(OptionsParseTest, failuresWriteOneLine)
{
  // A row gives the input and the exact text of the refusal. The parse has to return false, log
  // the line and keep the same line in the record.
  struct Case
  {
    const char *name;
    std::string config;
    // As above, the first element is the program-name place.
    std::vector<std::string> args;
    std::string line; // $ stands for the working folder
  };
  // The rows count on files made after the table: "afile" is a file, while "game", "game/saves"
  // and "other" are folders. Without them a row could be refused for a missing path and not for
  // the reason it names.
  const Case cases[] = {
      {"no switch, no configuration", "", {""}, "File $/updater.blk doesn't exist"},
      {"unreadable configuration",
       "project:t=\"g\" {{{",
       {"", "-p", "g"},
       "configuration file $/updater.blk is not BLK text (BLK error '$/updater.blk',1: expected identifier)"},
      {"a configuration that is a device",
       "",
       {"", "-p", "g", "--config", "/dev/null"},
       "configuration file /dev/null is not a regular file"},
      {"a configuration that is a folder",
       "",
       {"", "-p", "g", "--config", "game"},
       "configuration file $/game is a folder, not a file"},
      {"a configured name no option reads",
       "project:t=\"g\"\nfoldr:t=\"/x\"\nclear:b=yes",
       {""},
       "configuration file $/updater.blk names foldr, which the updater does not read"},
      {"a download setting no option reads",
       "project:t=\"g\"\ndownload{\n  down_speed:i=1\n  speed:i=5\n}",
       {""},
       "configuration file $/updater.blk names download/speed, which the updater does not read"},
      {"a block no option reads",
       "project:t=\"g\"\nsettings{\n  folder:t=\"/x\"\n}",
       {""},
       "configuration file $/updater.blk names the block settings{}, which the updater does not read"},
      {"a block inside a list",
       "project:t=\"g\"\ntrackers{\n  more{\n    t:t=\"udp://x\"\n  }\n}",
       {""},
       "configuration file $/updater.blk names the block trackers/more{}, which the updater does not read"},
      {"a list given as a parameter",
       "project:t=\"g\"\ntrackers:t=\"udp://x\"",
       {""},
       "configuration file $/updater.blk names trackers, which the updater does not read"},
      {"no project", "tag:t=\"x\"", {""}, "Project not specified"},
      {"a single-dash long switch names another key", "", {"", "-project", "game"}, "Project not specified"},
      {"a project that leads out of the folder", "", {"", "-p", "../x"}, "Project name ../x is not valid: it holds a '/'"},
      {"an absolute project", "project:t=\"/etc/x\"", {""}, "Project name /etc/x is not valid: it holds a '/'"},
      {"a project below a folder", "", {"", "-p", "a/b"}, "Project name a/b is not valid: it holds a '/'"},
      {"a project with a backslash", "", {"", "-p", "a\\b"}, "Project name a\\b is not valid: it holds a '\\'"},
      {"the folder's own name as project", "", {"", "-p", "."}, "Project name . is not valid: it is \".\", a folder's own name"},
      {"the parent as project", "", {"", "-p", ".."}, "Project name .. is not valid: it is \"..\", a folder's own name"},
      {"a missing game folder", "", {"", "-p", "g", "-f", "nope"}, "Target folder $/nope doesn't exist"},
      {"a game folder that is a file", "", {"", "-p", "g", "-f", "afile"}, "Target folder $/afile is a file, not a folder"},
      {"a previous manifest that is a folder",
       "",
       {"", "-p", "g", "-o", "game", "-oc"},
       "previous manifest game (-o, old_tsp) is a folder, not a file"},
      {"a previous manifest that is a folder, -oc configured",
       "project:t=\"g\"\nold_tsp:t=\"game\"\nonlychanged:b=yes",
       {""},
       "previous manifest game (-o, old_tsp) is a folder, not a file"},
      // A value given twice, or in both spellings, would leave one unread: not the last one wins, but
      // the one first in byte order.
      {"a folder given twice",
       "",
       {"", "-p", "g", "-f", "game", "-c", "-f", "other"},
       "switch -f is given 2 times: it takes one value"},
      {"a project given twice", "", {"", "-p", "zzz", "-p", "g"}, "switch -p is given 2 times: it takes one value"},
      {"a number given twice",
       "",
       {"", "-p", "g", "--down_speed", "5", "--down_speed", "1000000"},
       "switch --down_speed is given 2 times: it takes one value"},
      {"a folder in both spellings",
       "",
       {"", "-p", "g", "--folder", "game", "-f", "game"},
       "switches -f and --folder are one option: give it once"},
      {"a flag in both spellings with two values",
       "project:t=\"g\"; clear:b=yes",
       {"", "-c", "1", "--clear", "0"},
       "switches -c and --clear are one option: give it once"},
      {"a flag given twice in one spelling", "", {"", "-p", "g", "-c", "0", "-c", "0"},
       "switch -c is given 2 times: it takes one value"},
      {"uninstall in both spellings",
       "",
       {"", "-p", "g", "-un", "0", "--uninstall", "1"},
       "switches -un and --uninstall are one option: give it once"},
      {"help in both spellings with two values", "", {"", "-h", "--help", "0"},
       "switches -h and --help are one option: give it once"},
      // The configuration's reader takes the first of two: the second would go unread.
      {"a folder named twice in the configuration",
       "project:t=\"g\"\nfolder:t=\"game\"\nfolder:t=\"other\"\nclear:b=yes",
       {""},
       "configuration file $/updater.blk names folder more than once: it takes one value"},
      {"a flag named twice in the configuration",
       "project:t=\"g\"\nclear:b=no\nclear:b=yes",
       {""},
       "configuration file $/updater.blk names clear more than once: it takes one value"},
      {"a download setting named twice",
       "project:t=\"g\"\ndownload{\n  seed:b=yes\n  seed:b=no\n}",
       {""},
       "configuration file $/updater.blk names download/seed more than once: it takes one value"},
      {"a download block given twice",
       "project:t=\"g\"\ndownload{\n  down_speed:i=5\n}\ndownload{\n  seed:b=yes\n}",
       {""},
       "configuration file $/updater.blk names the block download{} more than once: give it once"},
      {"a keep list given twice",
       "project:t=\"g\"\nkeep_files{\n  a:t=\"a.cfg\"\n}\nkeep_files{\n  b:t=\"b.cfg\"\n}",
       {""},
       "configuration file $/updater.blk names the block keep_files{} more than once: give it once"},
      // Skipped, such an entry would leave a file to purge or a cache folder full.
      {"a cache folder that is no text",
       "project:t=\"g\"\ncache_folders{\n  a:i=3\n}",
       {""},
       "configuration file $/updater.blk: cache_folders/a:i must be cache_folders/a:t (a text)"},
      {"a kept file that is no text",
       "project:t=\"g\"\nkeep_files{\n  a:t=\"user.cfg\"\n  b:b=yes\n}",
       {""},
       "configuration file $/updater.blk: keep_files/b:b must be keep_files/b:t (a text)"},
      // -cc names files: a folder there kept nothing of it.
      {"a kept folder",
       "",
       {"", "-p", "g", "-f", "game", "-c", "-cc", "saves"},
       "keep file \"saves\" names no file (it is a folder): -cc and keep_files keep files, one by one"},
      {"a kept name ending with '/'",
       "",
       {"", "-p", "g", "-f", "game", "-cc", "saves/"},
       "keep file \"saves/\" names no file (it ends with '/'): -cc and keep_files keep files, one by one"},
      {"a kept mask",
       "",
       {"", "-p", "g", "-f", "game", "--keep_files", "saves/*"},
       "keep file \"saves/*\" names no file ('*' and '?' are no wildcards there): -cc and keep_files keep "
       "files, one by one"},
      {"a kept mask with '?'",
       "",
       {"", "-p", "g", "-f", "game", "-cc", "save?.dat"},
       "keep file \"save?.dat\" names no file ('*' and '?' are no wildcards there): -cc and keep_files keep "
       "files, one by one"},
      {"a configured kept folder",
       "project:t=\"g\"\nfolder:t=\"game\"\nkeep_files{\n  f:t=\"user.cfg\"\n  d:t=\"saves\"\n}",
       {""},
       "keep file \"saves\" names no file (it is a folder): -cc and keep_files keep files, one by one"},
  };
  // A regular file used as a game folder, to tell "is a file" apart from "doesn't exist".
  work.write("afile", "x");
  work.mkdir("game");
  // A kept name is refused as a folder only if it is one on disk, so "saves" has to exist inside
  // the game folder.
  work.mkdir("game/saves");
  // Exists so that "-f game -f other" has two usable folders and only the repetition is left to
  // refuse.
  work.mkdir("other");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A capture per row keeps a line logged for an earlier row from satisfying this one.
    TsLogCapture cap;
    TsUpdaterOptions options;
    EXPECT_FALSE(parse(options, c.args, c.config));
    std::string line = c.line;
    // Puts the working folder in place of each '$'; the row with the BLK error has two of them.
    // The search starts at the front again after each replacement, so the loop ends only if the
    // folder's own path holds no '$'.
    for (size_t at; (at = line.find('$')) != std::string::npos;) line.replace(at, 1, work.path());
    // The log text has a line break in front of the refusal, while the record holds the bare line,
    // hence the different texts in these two checks.
    EXPECT_TRUE(cap.contains("\n" + line)) << line;
    EXPECT_EQ(options.refusal, line);
  }
}

// A cache folder is emptied when a new version comes: the parse refuses one that is or holds the game
// folder, the home folder or the root, however it is named (relative to the game folder, with "..",
// through a link, in the configuration), before anything is read or written. Unguarded, "-cf .."
// emptied the game's parent, the game and its saves included.
TEST_F(OptionsParseTest, aCacheFolderTheGuardRefusesEndsTheParse)
{
  // The tree is root/games/game for the game and root/home for the home folder. Take care with the
  // names: the variable "game" is the parent root/games, and "folder" is the game folder itself.
  const std::string root = work.path();
  const std::string game = work.mkdir("games"), home = work.mkdir("home");
  const std::string folder = work.mkdir("games/game");
  work.mkdir("games/other");
  work.mkdir("games/game/cache");
  // Lets a row name the game folder by another path. The guard has to judge where the link leads,
  // since emptying through it would reach the game.
  ASSERT_EQ(::symlink(folder.c_str(), work.file("games/link").c_str()), 0);
  // Makes the home folder a known one inside the tree, so that the rows can name it and expect its
  // path in the refusal.
  ScopedEnv homeEnv("HOME", home.c_str());
  struct Case
  {
    const char *name;
    std::string config;
    std::vector<std::string> args;
    std::string line; // empty: accepted
  };
  const std::vector<std::string> base = {"", "-p", "g", "-f", folder};
  // Appends a row's switches to a copy of the common ones, so no row sees what another added.
  auto with = [&](std::vector<std::string> more)
  {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The refusal gives the cache folder as it was joined, and adds "(that is ...)" where the
  // resolved path differs: "-cf .." becomes root/games/game/.. and resolves to root/games, while
  // the absolute root/games needs no addition. The folder root holds both the game and the home
  // folder, and its row expects the home folder to be named, so the order of the guard's checks
  // shows in the text. One refused entry among good ones ends the parse, and a folder that does
  // not exist yet is accepted.
  const Case cases[] = {
      {"the parent", "", with({"-cf", ".."}),
       "cache folder " + folder + "/.. (that is " + game + ") holds the game folder " + folder},
      {"the game folder, relative", "", with({"-cf", "."}),
       "cache folder " + folder + "/. (that is " + folder + ") is the game folder itself"},
      {"the game folder", "", with({"--cache_folders", folder}), "cache folder " + folder + " is the game folder itself"},
      {"the parent, absolute", "", with({"-cf", game}), "cache folder " + game + " holds the game folder " + folder},
      {"a link to the game folder", "", with({"-cf", game + "/link"}),
       "cache folder " + game + "/link (that is " + folder + ") is the game folder itself"},
      {"the root", "", with({"-cf", "/"}), "cache folder / is the root folder"},
      {"the home folder", "", with({"-cf", home}), "cache folder " + home + " is the home folder"},
      {"a folder that holds the home folder", "", with({"-cf", root}),
       "cache folder " + root + " holds the home folder " + home},
      {"the parent in the configuration", "project:t=\"g\"\ncache_folders{\n  c:t=\"..\"\n}",
       {"", "-f", folder}, "cache folder " + folder + "/.. (that is " + game + ") holds the game folder " + folder},
      {"an empty entry in the configuration", "project:t=\"g\"\ncache_folders{\n  c:t=\"\"\n}",
       {"", "-f", folder},
       "configuration file " + root + "/updater.blk: an entry of cache_folders is empty (it would name the "
       "game folder)"},
      {"an empty switch", "", with({"-cf", ""}), "switch -cf has an empty value (it would name the game folder)"},
      {"one refused among good ones", "", with({"-cf", "cache", "-cf", "..", "-cf", "cache2"}),
       "cache folder " + folder + "/.. (that is " + game + ") holds the game folder " + folder},
      {"a folder of the game", "", with({"-cf", "cache"}), ""},
      {"a folder beside the game", "", with({"-cf", game + "/other"}), ""},
      {"a folder not made yet", "", with({"-cf", "missing/deeper"}), ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture cap;
    TsUpdaterOptions options;
    // An empty expected line means the parse must succeed, so one comparison serves accepted and
    // refused rows.
    EXPECT_EQ(parse(options, c.args, c.config), c.line.empty());
    EXPECT_EQ(options.refusal, c.line);
    // For an accepted row the text looked for is a lone line break, and the lookup has to fail.
    EXPECT_EQ(cap.contains("\n" + c.line), !c.line.empty());
  }
}

// The parse refused nothing, but by the time a new version comes the cache folder has become a link to
// the game's parent: the clean-up asks the guard again and leaves it.
TEST_F(OptionsParseTest, theCleanUpAsksTheGuardAgain)
{
  // The game folder lies directly in the working folder, so a link to the working folder is a link
  // to the game's parent.
  const std::string folder = work.mkdir("game");
  work.mkdir("game/cache");
  work.write("game/cache/old.bin", "x");
  // Stands for what would be lost if the clean-up followed the link; its content is read back at
  // the end.
  work.write("game/saves.dat", "mine");
  TsLogCapture quiet;
  TsUpdaterOptions options;
  // At this moment the cache is a plain folder inside the game, which the guard accepts. The rest
  // of the test depends on that, hence the assertion.
  ASSERT_TRUE(parse(options, {"", "-p", "g", "-f", "game", "-cf", "cache"}));
  // The order of the three calls is forced: rmdir removes only an empty folder, and symlink fails
  // while the name is still taken.
  ASSERT_EQ(::unlink(work.file("game/cache/old.bin").c_str()), 0);
  ASSERT_EQ(::rmdir(work.file("game/cache").c_str()), 0);
  ASSERT_EQ(::symlink(work.path().c_str(), work.file("game/cache").c_str()), 0);
  testing::internal::CaptureStdout();
  // Works from the paths stored at the parse, so a check made then says nothing about what the
  // path leads to now.
  tsUpdaterClearCacheFolders(options);
  const std::string out = testing::internal::GetCapturedStdout();
  // The folder appears twice because the message puts its own prefix before the guard's reason,
  // and that reason starts with the path as well.
  EXPECT_EQ(out, "Not emptying cache folder " + folder + "/cache: " + folder + "/cache (that is " + work.path() +
                     ") holds the game folder " + folder + "\n");
  EXPECT_EQ(test_files::read_file(work.file("game/saves.dat")), "mine");
}

// The folder is named in four ways: relative, absolute, in the configuration and as the working
// folder. Each has to be refused with the real name in the message. A parse that turned '\\' into
// '/' would find the other folder and succeed, and that is why both are made.
TEST_F(OptionsParseTest, aGameFolderWithABackslashIsRefusedNotTakenForTheSlashSpelling)
{
  // "Back\\Slash" is one folder; the game's paths would be made in "Back/Slash", which exists too.
  work.mkdir("Back");
  work.mkdir("Back/Slash");
  const std::string folder = work.mkdir("Back\\Slash");
  struct Case
  {
    const char *name;
    std::string config;
    std::vector<std::string> args;
    bool inFolder; // parsed with the folder as the working folder
  };
  const Case cases[] = {
      {"a relative switch", "", {"", "-p", "g", "-f", "Back\\Slash"}, false},
      {"an absolute switch", "", {"", "-p", "g", "-f", folder}, false},
      {"the configuration", "project:t=\"g\"\nfolder:t=\"" + folder + "\"", {""}, false},
      {"the working folder", "", {"", "-p", "g"}, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.inFolder)
    {
      // With no folder given, the current folder becomes the game folder, so this row has to be
      // parsed from inside it.
      ASSERT_EQ(::chdir(folder.c_str()), 0);
    }
    TsLogCapture cap;
    TsUpdaterOptions options;
    const bool parsed = parse(options, c.args, c.config);
    if (c.inFolder)
    {
      // Goes back before any result is checked, so that the rows after this one and the last parse
      // resolve relative names in the working folder again.
      ASSERT_EQ(::chdir(work.path().c_str()), 0);
    }
    EXPECT_FALSE(parsed);
    // Here the log and the record are worded differently: "Target folder ..." is logged and "the
    // game folder ..." is kept, so they are checked one by one.
    EXPECT_TRUE(cap.contains("\nTarget folder " + folder +
                             " holds a backslash ('\\'), which the updater cannot work with"));
    EXPECT_EQ(options.refusal,
              "the game folder " + folder + " holds a backslash, which the updater cannot work with");
    // The refused path is not stored, so later code cannot pick it up from the record.
    EXPECT_TRUE(options.folder.empty()) << options.folder;
  }
  // The counterpart: the same letters with a slash name the other folder, and that one is accepted
  // without a refusal.
  TsUpdaterOptions options;
  EXPECT_TRUE(parse(options, {"", "-p", "g", "-f", "Back/Slash"}));
  EXPECT_TRUE(options.refusal.empty());
}

// Pairs of folders differ only in '\\' against '/'. Both rows name the backslash one, through
// switches and through the configuration, and must give the same four lists; then the caches are
// emptied for real to see which folder of each pair was hit.
TEST_F(OptionsParseTest, listOptionsNameFoldersAndProgramsAsTheSystemNamesThem)
{
  // "My\\Cache" is one folder beside "My/Cache"; clearing the cache named on the command line must
  // empty the first and leave the second, another folder, as it is. The same holds for the keep list,
  // the ignored programs and the configuration's lists.
  work.mkdir("game");
  ASSERT_TRUE(tsCreateFolderTree(work.file("My/Cache")));
  // The backslash is part of one folder's name here, so this makes a single folder beside "My",
  // not a second path to My/Cache.
  ASSERT_TRUE(tsCreateFolderTree(work.file("My\\Cache")));
  ASSERT_TRUE(tsCreateFolderTree(work.file("game/rel\\cache")));
  ASSERT_TRUE(tsCreateFolderTree(work.file("game/rel/cache")));
  // The precious files lie in the folders that must be left alone, the junk files in those that
  // must be emptied. A mix-up of the spellings would show in both.
  work.write("My/Cache/precious.txt", "keep");
  work.write("My\\Cache/junk.bin", "x");
  work.write("game/rel/cache/precious.txt", "keep");
  work.write("game/rel\\cache/junk.bin", "x");
  struct Case
  {
    const char *name;
    std::string config;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"switches",
       "",
       {"", "-p", "g", "-f", "game", "-cf", work.file("My\\Cache"), "-cf", "rel\\cache", "-ie",
        work.file("My\\Tool/helper"), "-ie", "tool\\x", "-cc", "saves\\x", "-cc", work.file("My\\Keep/k")}},
      {"the configuration",
       "project:t=\"g\"; folder:t=\"game\"\ncache_folders { a:t=\"" + work.file("My\\Cache") +
           "\"; b:t=\"rel\\cache\" }\nignore_exe { a:t=\"" + work.file("My\\Tool/helper") +
           "\"; b:t=\"tool\\x\" }\nkeep_files { a:t=\"saves\\x\"; b:t=\"" + work.file("My\\Keep/k") + "\" }",
       {""}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture quiet;
    TsUpdaterOptions options;
    ASSERT_TRUE(parse(options, c.args, c.config));
    // Compared as vectors of strings, so the check does not lean on how the path set itself
    // compares two spellings.
    EXPECT_EQ(list(options.cacheFolderPaths),
              list(TsSysPathSet{work.file("My\\Cache"), work.file("game/rel\\cache")}));
    // The backslash stays in both entries, and only the relative one gets the program's folder in
    // front.
    EXPECT_EQ(list(options.ignore_exe),
              list(TsSysPathSet{work.file("My\\Tool/helper"), exeFolder() + "/tool\\x"}));
    EXPECT_EQ(list(options.keep_files), list(TsSysPathSet{"saves\\x", work.file("My\\Keep/k")}));
    // The relative entry is joined to the game folder and the absolute one is unchanged; program
    // and configuration are added as in the other tests.
    EXPECT_EQ(list(options.purifyKeepList),
              list(TsSysPathSet{work.file("game/saves\\x"), work.file("My\\Keep/k"), tsGetExePath(),
                                work.file("updater.blk")}));

    testing::internal::CaptureStdout();
    // Uses the parsed record unchanged, so the paths checked above are the ones that are emptied.
    tsUpdaterClearCacheFolders(options);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(test_files::read_file(work.file("My/Cache/precious.txt")), "keep");
    EXPECT_EQ(test_files::read_file(work.file("game/rel/cache/precious.txt")), "keep");
    EXPECT_FALSE(tsPathExists(work.file("My\\Cache/junk.bin")));
    EXPECT_FALSE(tsPathExists(work.file("game/rel\\cache/junk.bin")));
    // Puts the junk back for the next row. Without it that row would find the files already gone
    // and pass even if nothing had been emptied.
    work.write("My\\Cache/junk.bin", "x");
    work.write("game/rel\\cache/junk.bin", "x");
  }
}

TEST_F(OptionsParseTest, helpIsDecidedBeforeTheConfiguration)
{
  // Both spellings together ask once.
  for (const std::vector<std::string> &keys :
       {std::vector<std::string>{"-h"}, {"--help"}, {"-h", "--help"}, {"-h", "yes", "--help", "1"}})
  {
    SCOPED_TRACE(keys.back());
    TsLogCapture cap;
    TsUpdaterOptions options;
    // A marker: if the parse went on to read the project after finding the help switch, the value
    // would be replaced.
    options.project = "untouched";
    std::vector<std::string> args = {""};
    args.insert(args.end(), keys.begin(), keys.end());
    // The configuration text is one the parse would refuse, so success shows that help was decided
    // first. No project is given either, which would also be refused in a normal run.
    ASSERT_TRUE(parse(options, args, "broken {{{"));
    EXPECT_TRUE(options.help);
    EXPECT_EQ(options.project, "untouched");
    EXPECT_TRUE(cap.calls().empty()); // the configuration was not even read
  }
}

// The launcher's vector: the program-name place is empty, "-dtr", "-ms" and "-ds" come with empty
// values when the page gave none.
TEST_F(OptionsParseTest, launcherVectorWithEmptyValues)
{
  // The vector names "game" both as project and as folder, and the folder has to exist.
  work.mkdir("game");
  TsLogCapture quiet;
  TsUpdaterOptions options;
  ASSERT_TRUE(
      parse(options,
            {"",     "-p",     "game",     "-f",           "game", "-nu", "-nr",  "-ie", "tresk.exe",
             "-fc",  "--seed", "--no_dht", "--down_speed", "500",  "-t",  "beta", "-tr", "udp://t/announce",
             "-dtr", "",       "-hp",      "http://peer",  "-ms",  "",    "-ds",  ""}));
  EXPECT_EQ(options.project, "game");
  EXPECT_EQ(options.folder, work.file("game"));
  // In the vector these flags are followed directly by another switch, so they have no value and
  // read as 1, that is, on.
  EXPECT_TRUE(options.noupdate && options.norun && options.force_check && options.seed);
  EXPECT_FALSE(options.dht);
  EXPECT_EQ(options.down_speed, 500);
  EXPECT_EQ(options.tag, "beta");
  // A bare program name is resolved in the folder of the running program, although a game folder
  // is given.
  EXPECT_EQ(options.ignore_exe, (TsSysPathSet{tsPathJoin(exeFolder(), "tresk.exe")}));
  EXPECT_EQ(options.trackers, (std::set<std::string>{"udp://t/announce"}));
  EXPECT_EQ(options.http_peers, (std::set<std::string>{"http://peer"}));
  EXPECT_EQ(options.dev_tracker, "");
  // The empty "-ms" and "-ds" are accepted and read as 0, so the launcher need not leave the
  // switches out when it has no value for them.
  EXPECT_EQ(options.min_speed, 0);
  EXPECT_EQ(options.desired_speed, 0);
}

TEST_F(OptionsParseTest, downloadOptionsAreLogged)
{
  TsLogCapture cap;
  TsUpdaterOptions options;
  ASSERT_TRUE(parse(options, {"", "-p", "g", "--down_speed", "7", "--no_tracker_exchange", "--seed"}));
  // The lines are expected in this order and without others between them. Flags are logged in the
  // sense of their switches: no_utp=no means that uTP is on, and the switch given above shows as
  // yes.
  const std::vector<std::string> expected = {
      "Updater download options:", "down_speed=7", "up_speed=0", "no_peer_exchange=no",
      "no_tracker_exhange=yes",    "no_utp=no",    "no_dht=no",  "seed=yes"};
  const std::vector<std::string> calls = cap.calls();
  auto first = std::find(calls.begin(), calls.end(), expected.front());
  // Ends the test if the header was not logged, because the range below starts at this position.
  ASSERT_NE(first, calls.end());
  // The length is cut to what the log still holds after the header. A log that is too short then
  // gives a shorter vector and a failed comparison, not a read past the end.
  EXPECT_EQ(
      std::vector<std::string>(first, first + std::min<ptrdiff_t>(expected.size(), calls.end() - first)),
      expected);
}

// Two parses into one record, as two runs of one process: what the second keeps from the first.
TEST_F(OptionsParseTest, secondParseKeepsWhatTheRulesKeep)
{
  // A row holds two command lines for one record, whether the second is accepted, and what the
  // record must hold afterwards.
  struct Case
  {
    const char *name;
    std::vector<std::string> first, second;
    bool secondSucceeds;
    std::function<void(const TsUpdaterOptions &)> check;
  };
  // Four rules show here. Three flags can only be turned on, while other flags are set anew by
  // each parse. URL lists grow, and values such as thresholds, download settings and the keep list
  // change only if a switch is given. Project, tag and folder start again from nothing. In the
  // last row the missing project ends the parse before the tag is stored, so the tag is still t1.
  const Case cases[] = {
      {"force_check, onlychanged and onlypacks stay on",
       {"", "-p", "g", "-fc", "-oc", "-op"},
       {"", "-p", "g"},
       true,
       [](const TsUpdaterOptions &o) { EXPECT_TRUE(o.force_check && o.onlychanged && o.onlypacks); }},
      {"other flags are set again",
       {"", "-p", "g", "-c", "-vv", "-un", "-ap"},
       {"", "-p", "g"},
       true,
       [](const TsUpdaterOptions &o) { EXPECT_FALSE(o.clear || o.verbose || o.uninstall || o.allpacks); }},
      {"lists of URLs only grow",
       {"", "-p", "g", "-tr", "a", "-hp", "h1"},
       {"", "-p", "g", "-tr", "b"},
       true,
       [](const TsUpdaterOptions &o)
       {
         // "b" from the second parse joins "a" from the first; nothing is removed.
         EXPECT_EQ(o.trackers, (std::set<std::string>{"a", "b"}));
         EXPECT_EQ(o.http_peers, (std::set<std::string>{"h1"}));
       }},
      {"dev tracker and thresholds stay unless given",
       {"", "-p", "g", "-dtr", "d", "-ms", "5", "-ds", "6"},
       {"", "-p", "g", "-ds", ""},
       true,
       [](const TsUpdaterOptions &o)
       {
         EXPECT_EQ(o.dev_tracker, "d");
         EXPECT_EQ(o.min_speed, 5);
         // The empty "-ds" counts as given and turns 6 into 0, while the missing "-ms" leaves 5 in
         // place.
         EXPECT_EQ(o.desired_speed, 0);
       }},
      {"download settings stay",
       {"", "-p", "g", "--no_utp", "--seed", "--down_speed", "9"},
       {"", "-p", "g"},
       true,
       [](const TsUpdaterOptions &o)
       {
         EXPECT_FALSE(o.utp);
         EXPECT_TRUE(o.seed);
         EXPECT_EQ(o.down_speed, 9);
       }},
      {"keep list stays until a switch replaces it",
       {"", "-p", "g", "-cc", "x"},
       {"", "-p", "g", "-t", "t2"},
       true,
       [](const TsUpdaterOptions &o) { EXPECT_EQ(o.keep_files, (TsSysPathSet{"x"})); }},
      {"project, tag and folder are read again",
       {"", "-p", "g", "-t", "t1", "-f", "game"},
       {"", "-p", "h"},
       true,
       [](const TsUpdaterOptions &o)
       {
         // A tag that is not given again does not carry over; it goes back to empty.
         EXPECT_EQ(o.tag, "");
         EXPECT_EQ(o.project, "h");
         // Without -f the second parse takes the current folder, not the "game" of the first.
         EXPECT_EQ(o.folder, tsGetCurrentFolder());
       }},
      {"a failed parse leaves the later fields",
       {"", "-p", "g", "-t", "t1"},
       {"", "-t", "t2"},
       false,
       [](const TsUpdaterOptions &o) { EXPECT_EQ(o.tag, "t1"); }},
  };
  work.mkdir("game");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture quiet;
    // Declared once per row and used for both parses; what survives in it is the subject of the
    // test.
    TsUpdaterOptions options;
    // If the first parse fails there is nothing to carry over, so the test ends here.
    ASSERT_TRUE(parse(options, c.first));
    EXPECT_EQ(parse(options, c.second), c.secondSucceeds);
    // Runs after a refused second parse as well, because one row checks what such a parse leaves
    // behind.
    c.check(options);
  }
}

} // namespace
