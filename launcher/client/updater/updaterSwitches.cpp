/*
 * Holds the one table of the updater's switches, tying the command line keys to the kind of value,
 * the name in the configuration file, the help line and, for switches without effect, the reason.
 * The search by key and the check for repeated switches walk this table, and so do the
 * configuration file checks, through tsUpdaterSwitches. A new row therefore changes what all of
 * them accept. Keys are stored without the first dash: "f" stands for -f and "-folder" for
 * --folder. The help and configuration path questions read the parsed parameters directly, by keys
 * that must match their rows.
 */
#include "updater/updaterSwitches.h"

#include <optional>

#include "tessor2/base/TsParams.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

namespace
{
using V = TsUpdaterSwitchValue;

// Why the switches that change nothing here have no effect.
constexpr const char *kNeverStartsTheGame = "the updater never starts the game";
// The rows with this reason have no configuration name either, so the same name in a configuration
// file is reported as one the updater does not read.
constexpr const char *kNotRead = "the updater does not read it";

// --down_speed and --up_speed go to the downloader unchanged, as bytes per second.
constexpr TsUpdaterSwitch kSwitches[] = {
    {nullptr, nullptr, V::Flag, nullptr, "\nUsage: updater [parameters]"},
    {nullptr, nullptr, V::Flag, nullptr, "\nCommands:"},
    {"h", "-help", V::Flag, nullptr, "-h,   --help        - Show this message"},
    {"fc", "-force_check", V::Flag, "force_check",
     "-fc,  --force_check - Force full files check even if files seems unchanged"},
    {"c", "-clear", V::Flag, "clear",
     "-c,   --clear       - Purify game folder, remove all unknown files (-c 0: not in this run, even when the "
     "configuration file says clear)"},
    {"vv", "-verbose", V::Flag, "verbose", "-vv,  --verbose     - Verbose output"},
    {"nu", "-noupdate", V::Flag, "noupdate", "-nu,  --noupdate    - Suppress updater self update",
     "the updater does not update itself"},
    {"np", "-norespatch", V::Flag, "norespatch",
     "-np,  --norespatch  - Suppress patch game resources before update"},
    {"nv", "-noversion", V::Flag, "noversion", "-nv,  --noversion   - Suppress game version check"},
    {"nr", "-norun", V::Flag, "norun", "-nr,  --norun       - Suppress game execution", kNeverStartsTheGame},
    {"ap", "-allpacks", V::Flag, "allpacks", "-ap,  --allpacks    - Force to use all content packs"},
    {"app", "-application", V::Flag, "application", "-app, --application - Turn on App Updater mode",
     "the updater has no App Updater mode"},
    {"un", "-uninstall", V::Flag, "uninstall",
     "-un,  --uninstall   - Uninstall game and exit. Don't update anything (-un 0: not in this run, even when "
     "the configuration file says uninstall)"},
    {nullptr, nullptr, V::Flag, nullptr, "\nConfig overrides:"},
    {nullptr, "-config", V::Text, nullptr,
     "--config <path>                 - Read the options from this file, not from updater.blk in the working "
     "folder"},
    {"po", "-api_port", V::Number, nullptr, "-po, --api_port <port>          - API port", kNotRead},
    {"id", "-launcher", V::Text, nullptr, "-id, --launcher <ID>            - Set launcher ID", kNotRead},
    {"f", "-folder", V::Text, "folder", "-f,  --folder <path>            - Set target folder path"},
    {"v", "-version", V::Text, nullptr, "-v,  --version <version>        - Set launcher version", kNotRead},
    {"p", "-project", V::Text, "project", "-p,  --project <project>        - Set game project name"},
    {"t", "-tag", V::Text, "tag", "-t,  --tag <tag>                - Set game tag name"},
    {"vc", "-ver_check_timeout", V::Number, "ver_check_timeout",
     "-vc, --ver_check_timeout <seconds> - Set new game version runtime check timeout",
     "the updater does not check the running game's version"},
    {"e", "-game_exe", V::Text, "game_exe",
     "-e,  --game_exe <path>          - Set path to the game executable", kNeverStartsTheGame},
    {"ep", "-game_exe_params", V::Text, "game_exe_params",
     "-ep, --game_exe_params <params> - Set additional game command line parameters", kNeverStartsTheGame},
    {"cc", "-keep_files", V::List, "keep_files",
     "-cc, --keep_files <file name>   - Add a file to purify skip list (one file: not a folder, no '*' or '?'; "
     "relative to the game folder)"},
    {"ie", "-ignore_exe", V::List, "ignore_exe",
     "-ie, --ignore_exe <file name>   - Add a possibly running executable to ignore list, so it won't be "
     "killed when update starts"},
    {"o", "-old_tsp", V::Text, "old_tsp",
     "-o,  --old_tsp <path>           - Set path to previous version .tsp"},
    {"oc", "-onlychanged", V::Flag, "onlychanged",
     "-oc, --onlychanged              - Do not download missing files, only new and changed ones "
     "according to .tsp"},
    {"op", "-onlypacks", V::Flag, "onlypacks",
     "-op,  --onlypacks               - Do not download non-pack files"},
    {"cf", "-cache_folders", V::List, "cache_folders",
     "-cf,  --cache_folders <path>    - Clear this folder if new game version found (relative to the game "
     "folder; never the game folder, a folder that holds it, the home folder or /)"},
    {"tr", "-trackers", V::List, "trackers", "-tr,  --trackers <URL>          - Add a tracker URL"},
    {"dtr", "-dev_tracker", V::Text, "dev_tracker",
     "-dtr, --dev_tracker <URL>       - Specify a dev tracker URL"},
    {"hp", "-http_peers", V::List, "http_peers",
     "-hp,  --http_peers <URL>        - Add a forced  HTTP peer if it's accessible"},
    {"pp", "-p2p_peers", V::List, "p2p_peers",
     "-pp,  --p2p_peers <host:port>   - Add a forced P2P peer if it's accessible"},
    {"ms", "-min_speed", V::Number, "min_speed",
     "-ms,  --min_speed <int>         - Set default minimum download speed threshold (bytes/s)"},
    {"ds", "-desired_speed", V::Number, "desired_speed",
     "-ds,  --desired_speed <int>     - Set default desired download speed threshold (bytes/s)"},
    {nullptr, "-down_speed", V::Number, "download/down_speed",
     "--down_speed <number>           - Download speed limit, bytes/s. 0 means no limit. Default is 0"},
    {nullptr, "-up_speed", V::Number, "download/up_speed",
     "--up_speed <number>             - Upload speed limit, bytes/s. 0 means no limit. Default is 0"},
    {nullptr, "-source_wait", V::Number, nullptr,
     "--source_wait <seconds>         - Give up when the download has had no source (peer, web seed, "
     "tracker answer) for this long. 0 means wait for ever. Default is 0"},
    {nullptr, "-seed", V::Flag, "download/seed",
     "--seed                          - Seed after download, never quit. Default is no"},
    {nullptr, "-no_utp", V::Flag, "download/no_utp", "--no_utp                        - Don't use UTP"},
    {nullptr, "-no_dht", V::Flag, "download/no_dht", "--no_dht                        - Don't use DHT"},
    {nullptr, "-no_peer_exchange", V::Flag, "download/no_peer_exchange",
     "--no_peer_exchange              - Don't use peer exchange"},
    {nullptr, "-no_tracker_exchange", V::Flag, "download/no_tracker_exchange",
     "--no_tracker_exchange           - Don't use tracker exchange"},
};

// The value a yes-or-no switch gives, as the options reader takes it; none when it is absent or empty.
std::optional<bool> flagValue(const TsParams &params, const char *key)
{
  // Keeps an absent switch apart from one that says no: "-c 0" gives false, and getBool alone
  // would give its default, also false, for a missing -c.
  if (params.getStr(key).empty()) return std::nullopt;
  return params.getBool(key, false);
}
} // namespace

// A view of the static table, not a copy, so it stays valid for the whole run. It includes the
// heading rows, whose keys and configuration name are null, and callers must test these before
// using them.
std::span<const TsUpdaterSwitch> tsUpdaterSwitches()
{
  return kSwitches;
}

// Finds the row by either form of the key, given without its first dash; null when no row has it.
// The pointer leads into the static table, so the caller must not free it.
const TsUpdaterSwitch *tsUpdaterFindSwitch(const std::string &key)
{
  // The null tests are needed because heading rows have no keys and some switches have no short
  // one, and a std::string must not be compared with a null pointer.
  for (const TsUpdaterSwitch &s : kSwitches)
    if ((s.shortKey && key == s.shortKey) || (s.longKey && key == s.longKey)) return &s;
  return nullptr;
}

// Gives a message for the first switch, in the order of the table and not of the command line,
// that is given more often than it may be; empty when there is none. It counts both forms of a
// switch together, since they set one option.
std::string tsUpdaterRepeatedSwitch(const TsParams &params)
{
  for (const TsUpdaterSwitch &s : kSwitches)
  {
    // A list switch may be repeated, one entry each time, and a heading row has nothing to count.
    if (s.value == V::List || (!s.shortKey && !s.longKey)) continue;
    // A missing form counts as 0, so the code below may use a key whenever its count is not 0.
    const size_t shortCount = s.shortKey ? params.count(s.shortKey) : 0;
    const size_t longCount = s.longKey ? params.count(s.longKey) : 0;
    // "-c 0 --clear 0" says one thing twice: nothing of it goes unread.
    const bool sameFlag = s.value == V::Flag && shortCount == 1 && longCount == 1 &&
                          flagValue(params, s.shortKey) == flagValue(params, s.longKey);
    // Both forms were given, so both keys exist and can go into the message: "-f a --folder b"
    // gives "switches -f and --folder are one option: give it once". Equal texts or numbers are
    // refused as well; only flags that agree pass.
    if (shortCount && longCount && !sameFlag)
      return std::string("switches -") + s.shortKey + " and -" + s.longKey + " are one option: give it once";
    // Only one form can be repeated here, as the check above has dealt with mixed ones: "-t a -t
    // b" counts 2 + 0 and gives "switch -t is given 2 times: it takes one value". The sameFlag
    // test is needed again because an agreeing pair also adds up to 2.
    if (shortCount + longCount > 1 && !sameFlag)
      return std::string("switch -") + (shortCount ? s.shortKey : s.longKey) + " is given " +
             std::to_string(shortCount + longCount) + " times: it takes one value";
  }
  return {};
}

// Either form is enough, so a no given to one does not cancel a yes given to the other.
bool tsUpdaterHelpAsked(const TsParams &params)
{
  return params.getBool("h", false) || params.getBool("-help", false);
}

// The path comes from the command line or the default alone, since it decides which configuration
// file is read; the --config row has no configuration name for the same reason.
std::string tsUpdaterConfigPath(const TsParams &params)
{
  const std::string path = params.getStrDef("-config", "updater.blk");
  // A relative path is joined to the working folder at the time of the call: in /games/a the
  // default becomes /games/a/updater.blk. After a change of the working folder, another call would
  // give another path.
  return tsPathIsAbsolute(path) ? path : tsSysPathJoin(tsGetCurrentFolder(), path);
}
