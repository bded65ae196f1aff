#include "hovlan/launcher/updaterArgs.h"

#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/launcherConfig.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"

namespace app
{
namespace
{
// The text an option gives the driver: none for a missing, undefined or null value (the script's
// "undefined" would reach the driver as a tracker address or a threshold).
std::string option_text(const ScriptValue *value)
{
  if (!value || value->isUndefined() || value->isNull()) return std::string();
  return value->toString();
}

// "-switch" and the text of each element of the array under key.
void add_list(std::vector<std::string> &argv, const ScriptValue &options, const char *key, const char *sw)
{
  const ScriptValue *list = options.get(key);
  if (!list || !list->isArray()) return;
  for (const ScriptValue &item : list->items())
  {
    std::string text = option_text(&item);
    if (text.empty()) continue;
    argv.push_back(sw);
    argv.push_back(std::move(text));
  }
}

void add_download_switches(std::vector<std::string> &argv, const DataBlock &download)
{
  struct Flag
  {
    const char *key;
    bool def;
    const char *sw;
  };
  static const Flag flags[] = {
      {"seed", true, "--seed"},
      {"no_utp", false, "--no_utp"},
      {"no_dht", false, "--no_dht"},
      {"no_tracker_exchange", false, "--no_tracker_exchange"},
      {"no_peer_exchange", false, "--no_peer_exchange"},
  };
  for (const Flag &f : flags)
    if (download.getBool(f.key, f.def)) argv.push_back(f.sw);
  struct Limit
  {
    const char *on;
    const char *value;
    const char *sw;
  };
  static const Limit limits[] = {
      {"down_limit", "down_speed", "--down_speed"},
      {"up_limit", "up_speed", "--up_speed"},
  };
  for (const Limit &l : limits)
    if (download.getBool(l.on, false))
    {
      argv.push_back(l.sw);
      argv.push_back(std::to_string(download.getInt(l.value, 0)));
    }
}
} // namespace

UpdaterJobArgs make_updater_job_args(std::string project, std::string tag, const ScriptValue &options,
                                     int32_t flags)
{
  UpdaterJobArgs args;
  args.project = std::move(project);
  args.tag = std::move(tag);
  args.forceFullCheck = (flags & UPDATER_FORCE_FULL_CHECK) != 0;
  args.options = options;
  args.download = download_config_snapshot();
  args.folder = updater_folder;
  args.uninstall = has_command_line_arg("--uninstall");
  return args;
}

std::vector<std::string> make_updater_argv(const UpdaterJobArgs &args)
{
  std::vector<std::string> argv = {"", "-p", args.project, "-f", args.folder, "-nu", "-nr", "-ie", "tresk"};
  if (args.forceFullCheck) argv.push_back("-fc");
  if (args.uninstall)
  {
    argv.push_back("-un");
    logdbg("This is an UNINSTALLATION run");
  }
  if (args.download) add_download_switches(argv, *args.download);
  if (!args.tag.empty())
  {
    argv.push_back("-t");
    argv.push_back(args.tag);
  }
  if (args.options.isMap())
  {
    add_list(argv, args.options, "trackers", "-tr");
    argv.push_back("-dtr");
    argv.push_back(option_text(args.options.get("dev_tracker")));
    add_list(argv, args.options, "http_peers", "-hp");
    add_list(argv, args.options, "p2p_peers", "-pp");
    argv.push_back("-ms");
    argv.push_back(option_text(args.options.get("min_speed")));
    argv.push_back("-ds");
    argv.push_back(option_text(args.options.get("desired_speed")));
  }
  return argv;
}
} // namespace app
