#include "updater/TsUpdaterOptions.h"

#include <climits>
#include <optional>

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/TsParams.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "updater/tsUpdater.h"
#include "updater/updaterConfigFile.h"
#include "updater/updaterSwitches.h"
#include "vnfs/guard.h"

namespace
{

// The values of the configuration file. Without a file, or for a block the file does not have,
// every value is absent. A value of another type is reported by the BLK reader and reads as absent.
class Config
{
public:
  explicit Config(const DataBlock *blk) : blk_(blk) {}

  bool exists() const { return blk_ != nullptr; }

  Config block(const char *name) const
  {
    return Config(blk_ ? blk_->getBlockByName(blk_->getNameId(name)) : nullptr);
  }

  // Each getter hands a value of another type to the reader's own getter, which reports it.
  std::optional<bool> getBool(const char *name) const
  {
    const int type = typeOf(name);
    if (type < 0) return std::nullopt;
    const bool value = blk_->getBool(name, false);
    return type == DataBlock::TYPE_BOOL ? std::optional<bool>(value) : std::nullopt;
  }

  // A 64-bit integer that fits in 32 bits is read as well.
  std::optional<int> getInt(const char *name) const
  {
    const int type = typeOf(name);
    if (type < 0) return std::nullopt;
    const int value = blk_->getInt(name, 0);
    return type == DataBlock::TYPE_INT || type == DataBlock::TYPE_INT64 ? std::optional<int>(value)
                                                                        : std::nullopt;
  }

  std::optional<std::string> getStr(const char *name) const
  {
    const int type = typeOf(name);
    if (type < 0) return std::nullopt;
    const char *value = blk_->getStr(name, "");
    return type == DataBlock::TYPE_STRING ? std::optional<std::string>(value) : std::nullopt;
  }

  // Every string parameter of this block, whatever its name, in file order.
  std::vector<std::string> strings() const
  {
    std::vector<std::string> out;
    if (!blk_) return out;
    for (int i = 0; i < blk_->paramCount(); i++)
      if (blk_->getParamType(i) == DataBlock::TYPE_STRING) out.emplace_back(blk_->getStr(i));
    return out;
  }

private:
  // Type of the block's first parameter of the name; -1 when there is none.
  int typeOf(const char *name) const
  {
    if (!blk_) return -1;
    const int i = blk_->findParam(blk_->getNameId(name));
    return i < 0 ? -1 : blk_->getParamType(i);
  }

  const DataBlock *blk_;
};

bool given(const TsParams &params, const char *key)
{
  return !params.getAll(key).empty();
}

// A flag read from two switches: true when either yields true, where a switch that is absent or has
// an empty value yields `base` (so one switch given as false does not turn a true base off).
bool either(const TsParams &params, bool base, const char *first, const char *second)
{
  return params.getBool(first, base) || params.getBool(second, base);
}

// Each switch that is given replaces the value, in the order named.
void replaceStr(const TsParams &params, std::string &value, std::initializer_list<const char *> keys)
{
  for (const char *key : keys)
    if (given(params, key)) value = params.getStr(key);
}

// As replaceStr; an empty value is 0, text that is no number too.
void replaceInt(const TsParams &params, int &value, std::initializer_list<const char *> keys)
{
  for (const char *key : keys)
    if (given(params, key)) value = params.getInt(key);
}

// A boolean switch that is given with a non-empty value replaces the value.
void replaceBool(const TsParams &params, bool &value, std::initializer_list<const char *> keys)
{
  for (const char *key : keys) value = params.getBool(key, value);
}

// A feature stored as "on" whose configuration and switch name its "off" form (no_utp, ...).
void readInverted(const Config &download, const TsParams &params, bool &on, const char *name, const char *key)
{
  if (download.exists()) on = !download.getBool(name).value_or(false);
  on = !params.getBool(key, !on);
}

// The union of a list block and the values of its switches.
void addList(std::set<std::string> &list, const Config &config, const char *block, const TsParams &params,
             std::initializer_list<const char *> keys)
{
  for (const std::string &entry : config.block(block).strings()) list.insert(entry);
  for (const char *key : keys)
    for (const std::string &value : params.getAll(key)) list.insert(value);
}

// The entries a path list gets from the configuration's block and from its switches, as written.
std::vector<std::string> listEntries(const Config &config, const char *block, const TsParams &params,
                                     std::initializer_list<const char *> keys)
{
  std::vector<std::string> out = config.block(block).strings();
  for (const char *key : keys)
    for (const std::string &value : params.getAll(key)) out.push_back(value);
  return out;
}

// A path list: the block's entries are added; given switches replace the whole list with their values,
// those of both spellings. Every entry goes through `convert`.
template <class Convert>
void readPathList(TsSysPathSet &list, const Config &config, const char *block, const TsParams &params,
                  std::initializer_list<const char *> keys, Convert convert)
{
  for (const std::string &entry : config.block(block).strings()) list.insert(convert(entry));
  bool replaced = false;
  for (const char *key : keys)
    for (const std::string &value : params.getAll(key))
    {
      if (!replaced) list.clear();
      replaced = true;
      list.insert(convert(value));
    }
}

// A path from the command line or the configuration file (a folder, an entry of a list option): a
// system path, kept as it is named ('\\' is part of a name), joined below the base folder unless
// absolute.
std::string namedPath(const std::string &base, const std::string &path)
{
  std::string p = tsSysPathInit(path);
  return p.starts_with('/') ? p : tsSysPathJoin(base, p);
}

int secondsToMs(int seconds)
{
  const long long ms = static_cast<long long>(seconds) * 1000;
  return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : static_cast<int>(ms);
}

const char *yesNo(bool yes)
{
  return yes ? "yes" : "no";
}

// Why an entry of keep_files (or -cc) names no one file, as written; empty when it names one. Purify
// keeps exactly the files named, so a folder or a mask there would keep nothing while it seems to.
std::string keepFileProblem(const std::string &entry, const std::string &folder)
{
  std::string why;
  if (entry.empty())
    why = "it is empty";
  else if (entry.back() == '/')
    why = "it ends with '/'";
  else if (entry.find_first_of("*?") != std::string::npos)
    why = "'*' and '?' are no wildcards there";
  else if (tsIsFolder(namedPath(folder, tsSysPathInit(entry))))
    why = "it is a folder";
  else
    return {};
  return "keep file \"" + entry + "\" names no file (" + why + "): -cc and keep_files keep files, one by one";
}

} // namespace

bool TsUpdaterOptions::refuse(const std::string &line, const std::string &detail)
{
  tsLog("\n%s", line.c_str());
  refusal = detail.empty() ? line : detail;
  return false;
}

bool TsUpdaterOptions::setFolder(const std::string &value)
{
  const std::string current = tsGetCurrentFolder();
  // The folder as the system names it: a '\\' there is part of a folder's name.
  const std::string named = value.empty() || tsPathIsAbsolute(value) ? value : tsSysPathJoin(current, value);
  if (!tsSysPathFitsLibrary(named))
    return refuse("Target folder " + named + " holds a backslash ('\\'), which the updater cannot work with",
                  "the game folder " + named + " holds a backslash, which the updater cannot work with");
  std::string path = value.empty() ? folder : namedPath(current, value);
  if (!tsIsFolder(path))
    return refuse("Target folder " + path + (tsPathExists(path) ? " is a file, not a folder" : " doesn't exist"));
  tsPathCanonicalize(path);
  folder = path;
  return true;
}

void TsUpdaterOptions::buildPurifyKeepList()
{
  purifyKeepList.clear();
  for (const std::string &entry : keep_files) purifyKeepList.insert(namedPath(folder, entry));
  purifyKeepList.insert(tsGetExePath());
  purifyKeepList.insert(configPath);
}

void TsUpdaterOptions::resolveCacheFolders()
{
  cacheFolderPaths.clear();
  for (const std::string &entry : cache_folders) cacheFolderPaths.insert(namedPath(folder, entry));
}

bool TsUpdaterOptions::parse(char **argv, int argc)
{
  refusal.clear();
  TsParams params;
  // A value that follows no switch is logged by the reader and ends the reading there.
  if (argv && argc > 1) params.parse(argv, argc, 1);
  if (const std::string repeated = tsUpdaterRepeatedSwitch(params); !repeated.empty()) return refuse(repeated);

  help = tsUpdaterHelpAsked(params);
  if (help) return true;

  configPath = tsUpdaterConfigPath(params);
  DataBlock blk;
  bool haveConfig = false;
  if (!tsPathExists(configPath))
  {
    if (params.keyCount() == 0) return refuse("File " + configPath + " doesn't exist");
  }
  else if (const std::string why = tsUpdaterLoadConfig(blk, configPath); !why.empty())
    return refuse(why);
  else if (const std::string unread = tsUpdaterUnreadConfigName(blk, configPath); !unread.empty())
    return refuse(unread);
  else
  {
    tsUpdaterPrintLine("\nConfig loaded: %s", configPath.c_str());
    haveConfig = true;
  }
  const Config config(haveConfig ? &blk : nullptr);

  noupdate = either(params, config.getBool("noupdate").value_or(false), "nu", "-noupdate");
  uninstall = config.getBool("uninstall").value_or(false);
  replaceBool(params, uninstall, {"-uninstall", "un"});
  project = config.getStr("project").value_or("");
  replaceStr(params, project, {"-project", "p"});
  if (project.empty()) return refuse("Project not specified");
  // The project names files in the game folder and a folder of the downloader's records: the
  // downloader takes one plain name, and says why another is none.
  if (const std::string why = tsdPlainNameProblem(project); !why.empty())
    return refuse("Project name " + project + " is not valid: " + why);
  tag = config.getStr("tag").value_or("");
  replaceStr(params, tag, {"-tag", "t"});
  std::string folderValue = config.getStr("folder").value_or(tsGetCurrentFolder());
  replaceStr(params, folderValue, {"-folder", "f"});
  if (!setFolder(folderValue)) return false;
  tspPath = tsTspPath(folder, project);

  old_tsp = config.getStr("old_tsp").value_or("");
  replaceStr(params, old_tsp, {"-old_tsp", "o"});

  const Config download = config.block("download");
  if (download.exists())
  {
    down_speed = download.getInt("down_speed").value_or(0);
    up_speed = download.getInt("up_speed").value_or(0);
  }
  replaceInt(params, down_speed, {"-down_speed"});
  replaceInt(params, up_speed, {"-up_speed"});
  readInverted(download, params, peerExchange, "no_peer_exchange", "-no_peer_exchange");
  readInverted(download, params, trackerExchange, "no_tracker_exchange", "-no_tracker_exchange");
  readInverted(download, params, utp, "no_utp", "-no_utp");
  readInverted(download, params, dht, "no_dht", "-no_dht");
  if (download.exists()) seed = download.getBool("seed").value_or(false);
  replaceBool(params, seed, {"-seed"});
  tsLog("Updater download options:");
  tsLog("down_speed=%d", down_speed);
  tsLog("up_speed=%d", up_speed);
  tsLog("no_peer_exchange=%s", yesNo(!peerExchange));
  tsLog("no_tracker_exhange=%s", yesNo(!trackerExchange));
  tsLog("no_utp=%s", yesNo(!utp));
  tsLog("no_dht=%s", yesNo(!dht));
  tsLog("seed=%s", yesNo(seed));

  addList(trackers, config, "trackers", params, {"-trackers", "tr"});
  if (auto v = config.getStr("dev_tracker")) dev_tracker = *v;
  replaceStr(params, dev_tracker, {"-dev_tracker", "dtr"});
  addList(http_peers, config, "http_peers", params, {"-http_peers", "hp"});
  addList(p2p_peers, config, "p2p_peers", params, {"-p2p_peers", "pp"});
  if (auto v = config.getInt("min_speed")) min_speed = *v;
  replaceInt(params, min_speed, {"-min_speed", "ms"});
  if (auto v = config.getInt("desired_speed")) desired_speed = *v;
  replaceInt(params, desired_speed, {"-desired_speed", "ds"});
  // Given by a caller that cannot wait for ever (a launcher in the background), run by run.
  source_wait = 0;
  replaceInt(params, source_wait, {"-source_wait"});

  for (const std::string &entry : listEntries(config, "keep_files", params, {"cc", "-keep_files"}))
    if (const std::string why = keepFileProblem(entry, folder); !why.empty()) return refuse(why);
  readPathList(keep_files, config, "keep_files", params, {"cc", "-keep_files"}, tsSysPathInit);
  buildPurifyKeepList();
  // A relative entry names a folder below the game folder; an empty one would name the game folder.
  for (const std::string &entry : config.block("cache_folders").strings())
    if (entry.empty())
      return refuse("configuration file " + configPath +
                    ": an entry of cache_folders is empty (it would name the game folder)");
  for (const char *key : {"cf", "-cache_folders"})
    if (params.getAll(key).count(""))
      return refuse(std::string("switch -") + key + " has an empty value (it would name the game folder)");
  readPathList(cache_folders, config, "cache_folders", params, {"cf", "-cache_folders"}, tsSysPathInit);
  resolveCacheFolders();
  // Emptied when a new version comes: never a folder that holds the game, the user's files or the
  // whole machine (asked again right before each emptying).
  for (const std::string &cache : cacheFolderPaths)
    if (const std::string why = vnfs::folder_emptying_refusal(cache, folder); !why.empty())
      return refuse("cache folder " + why);
  const std::string exeFolder = tsSysPathGetParent(tsGetExePath());
  readPathList(ignore_exe, config, "ignore_exe", params, {"ie", "-ignore_exe"},
               [&](const std::string &entry) { return namedPath(exeFolder, entry); });

  game_exe = config.getStr("game_exe").value_or("");
  replaceStr(params, game_exe, {"-game_exe", "e"});
  game_exe_params = config.getStr("game_exe_params").value_or("");
  replaceStr(params, game_exe_params, {"-game_exe_params", "ep"});
  ver_check_timeout = secondsToMs(config.getInt("ver_check_timeout").value_or(1200));
  replaceInt(params, ver_check_timeout, {"-ver_check_timeout", "vc"});

  // A flag that deletes follows the command line when it says no: "-c 0" keeps the user's files
  // whatever the configuration says (uninstall is read so above).
  clear = config.getBool("clear").value_or(false);
  replaceBool(params, clear, {"c", "-clear"});
  verbose = either(params, config.getBool("verbose").value_or(false), "vv", "-verbose");
  norespatch = either(params, config.getBool("norespatch").value_or(false), "np", "-norespatch");
  noversion = either(params, config.getBool("noversion").value_or(false), "nv", "-noversion");
  norun = either(params, config.getBool("norun").value_or(false), "nr", "-norun");
  allpacks = either(params, config.getBool("allpacks").value_or(false), "ap", "-allpacks");
  onlychanged = either(params, config.getBool("onlychanged").value_or(onlychanged), "-onlychanged", "oc");
  onlypacks = either(params, config.getBool("onlypacks").value_or(onlypacks), "-onlypacks", "op");
  force_check = either(params, config.getBool("force_check").value_or(force_check), "-force_check", "fc");
  application = either(params, config.getBool("application").value_or(false), "app", "-application");
  // The previous manifest is read only to compare with (onlychanged); otherwise only whether one is
  // named counts, and a folder there harms nothing.
  if (onlychanged && !old_tsp.empty() && tsIsFolder(old_tsp))
    return refuse("previous manifest " + old_tsp + " (-o, old_tsp) is a folder, not a file");
  return true;
}
