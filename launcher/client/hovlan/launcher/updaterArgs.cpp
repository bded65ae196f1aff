#include "hovlan/launcher/updaterArgs.h"

#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/common/testSeam.h"
#include "hovlan/launcher/launcherConfig.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/TsParams.h"

namespace app
{
namespace
{
// The vector being made, and the first value the driver's reader would not read back as given.
class ArgvBuilder
{
public:
  void flag(const char *sw) { out_.argv.push_back(sw); }

  // A switch and its value; what names the value in a refusal ("the tracker").
  void value(const char *sw, std::string text, const char *what)
  {
    if (out_.refusal.empty())
    {
      if (TsParams::namesKey(text.c_str()))
        out_.refusal = std::string(what) + " \"" + text + "\" begins with '-', which the updater would read as a switch";
      else if (text.find('\0') != std::string::npos)
        out_.refusal = std::string(what) + " holds a zero byte, which would end it for the updater";
    }
    out_.argv.push_back(sw);
    out_.argv.push_back(std::move(text));
  }

  UpdaterArgv take()
  {
    if (!out_.refusal.empty()) out_.argv.clear();
    return std::move(out_);
  }

private:
  UpdaterArgv out_;
};

// The text an option gives the driver: none for a missing, undefined or null value (the script's
// "undefined" would reach the driver as a tracker address or a threshold).
std::string option_text(const ScriptValue *value)
{
  if (!value || value->isUndefined() || value->isNull()) return std::string();
  return value->toString();
}

// "-switch" and the text of each element of the array under key.
void add_list(ArgvBuilder &argv, const ScriptValue &options, const char *key, const char *sw, const char *what)
{
  const ScriptValue *list = options.get(key);
  if (!list || !list->isArray()) return;
  for (const ScriptValue &item : list->items())
  {
    std::string text = option_text(&item);
    if (!text.empty()) argv.value(sw, std::move(text), what);
  }
}

// Every download switch, on or off, and both limits: the driver keeps a value a run does not give
// from the run before. Without a block: all off and no limits, as a driver of its own starts.
void add_download_switches(ArgvBuilder &argv, const DataBlock *download)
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
  {
    argv.flag(f.sw);
    if (!(download && download->getBool(f.key, f.def))) argv.flag("no");
  }
  struct Limit
  {
    const char *on;
    const char *value;
    const char *sw;
    const char *what;
  };
  static const Limit limits[] = {
      {"down_limit", "down_speed", "--down_speed", "the download limit"},
      {"up_limit", "up_speed", "--up_speed", "the upload limit"},
  };
  for (const Limit &l : limits)
  {
    // 0 is no limit; so is one below it, which the driver would otherwise take for a switch.
    const int limit = download && download->getBool(l.on, false) ? download->getInt(l.value, 0) : 0;
    argv.value(l.sw, std::to_string(limit > 0 ? limit : 0), l.what);
  }
}
} // namespace

int background_source_wait_seconds()
{
  return test_seam_ms("VORNAK_TEST_SOURCE_WAIT_MS", 2000, kBackgroundSourceWaitMs, kBackgroundSourceWaitMs) / 1000;
}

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
  if (has_command_line_arg("-background")) args.sourceWaitSeconds = background_source_wait_seconds();
  return args;
}

UpdaterArgv make_updater_argv(const UpdaterJobArgs &args)
{
  ArgvBuilder argv;
  argv.flag("");
  argv.value("-p", args.project, "the project");
  argv.value("-f", args.folder, "the game folder");
  argv.flag("-nu");
  argv.flag("-nr");
  argv.value("-ie", "tresk", "the self-updater");
  if (args.forceFullCheck) argv.flag("-fc");
  if (args.uninstall)
  {
    argv.flag("-un");
    logdbg("This is an UNINSTALLATION run");
  }
  add_download_switches(argv, args.download.get());
  if (args.sourceWaitSeconds > 0)
    argv.value("--source_wait", std::to_string(args.sourceWaitSeconds), "the wait for a source");
  if (!args.tag.empty()) argv.value("-t", args.tag, "the tag");
  if (args.options.isMap())
  {
    add_list(argv, args.options, "trackers", "-tr", "the tracker");
    argv.value("-dtr", option_text(args.options.get("dev_tracker")), "the dev tracker");
    add_list(argv, args.options, "http_peers", "-hp", "the HTTP peer");
    add_list(argv, args.options, "p2p_peers", "-pp", "the P2P peer");
    argv.value("-ms", option_text(args.options.get("min_speed")), "the minimum speed");
    argv.value("-ds", option_text(args.options.get("desired_speed")), "the desired speed");
  }
  return argv.take();
}
} // namespace app
