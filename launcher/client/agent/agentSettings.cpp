/*
 * Holds the language and check interval in memory and moves them to and from a small BLK file.
 * Loading starts from the defaults and passes the file's values through the same checking setters
 * that the settings window uses, so a bad value cannot replace a good one. The interval is stored
 * as milliseconds and turned into a name only through the interval table, which therefore defines
 * both what the file may contain and what is written back.
 */
#include "agent/agentSettings.h"
#include "agent/agentFolders.h"

#include "engine2/coreUtil/localization/localization.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSettingsBlk.h"
#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <string.h>

namespace
{
constexpr int HOUR_MS = 3600000;
constexpr int MINUTE_MS = 60000;
// The file holds two lines; anything much larger is not the agent's settings.
constexpr int64_t MAX_FILE_BYTES = 64 * 1024;
} // namespace

// Names are matched on reading, values on writing. A row without a text key is accepted from the
// file but never written: "30m" reads as 0 and is saved as "default", while 1800000 is saved as
// "31m".
const AgentSettings::Interval AgentSettings::INTERVALS[] = {
    {"default", 0, "settings/check_default"}, {"10m", 600000, "settings/check_10m"},
    {"15m", 900000, "settings/check_15m"},    {"30m", 0, nullptr},
    {"31m", 1800000, "settings/check_30m"},   {"1h", 3600000, "settings/check_1h"},
    {"2h", 7200000, "settings/check_2h"},     {"3h", 10800000, "settings/check_3h"},
    {"6h", 21600000, "settings/check_6h"},    {"12h", 43200000, "settings/check_12h"},
    {"once", -1, "settings/check_once"},
};
const int AgentSettings::INTERVAL_COUNT = int(sizeof(INTERVALS) / sizeof(INTERVALS[0]));

AgentSettings::AgentSettings()
    : language_(strcmp(get_default_language(), "Russian") == 0 ? "Russian" : "English")
{
}

std::string AgentSettings::path(bool logMissing) const
{
  const std::string folder = agent_data_folder();
  if (folder.empty()) return {};
  const std::string file = tsSysPathJoin(folder, "vnagent.blk");
  if (logMissing && !tsPathExists(file))
  {
    logdbg("File %s doesn't exist", file.c_str());
    return {};
  }
  return file;
}

void AgentSettings::load()
{
  *this = AgentSettings();
  const std::string file = path(true);
  if (file.empty()) return;
  DataBlock blk;
  // As BLK text only: in the agent's engine a stream error ends the program, and a binary file cut short
  // would end it at every start. A file that cannot be read is kept aside for the user.
  const TsSettingsLoad loaded = tsLoadSettingsBlk(
      blk, file, [](DataBlock &b, const std::string &p) { return tsLoadBlkTextFile(b, p, MAX_FILE_BYTES); });
  if (loaded.outcome != TsSettingsLoad::Loaded)
  {
    logdbg("Couldn't load %s", file.c_str());
    if (!loaded.problem.empty()) logdbg("%s", loaded.message().c_str());
    return;
  }
  // The current value is the fallback, so a missing key passes through the setter and changes
  // nothing.
  setLanguage(blk.getStr("language", language_.c_str()));
  setCheckIntervalName(blk.getStr("check", checkIntervalName()));
}

bool AgentSettings::save(std::string *why) const
{
  const std::string file = path(false);
  DataBlock blk;
  blk.setStr("language", language_.c_str());
  blk.setStr("check", checkIntervalName());
  if (file.empty() || !blk.saveToTextFile(file.c_str()))
  {
    // Taken before the log call, which could overwrite errno and with it the reason reported to
    // the user.
    const int err = errno;
    logdbg("Couldn't write %s", file.c_str());
    if (why)
      *why =
          file.empty() ? std::string("the agent's data folder is unknown") : tsSettingsSaveFailure(file, err);
    return false;
  }
  return true;
}

void AgentSettings::setLanguage(const std::string &name)
{
  if (name != "English" && name != "Russian")
  {
    logdbg("Unsupported language name %s", name.c_str());
    return;
  }
  language_ = name;
  logdbg("App language %s", language_.c_str());
}

void AgentSettings::setCheckIntervalName(const std::string &name)
{
  // The match is exact, including letter case. An unknown name leaves the interval as it was.
  for (const Interval &row : INTERVALS)
    if (name == row.name)
    {
      setCheckInterval(row.ms);
      return;
    }
  logdbg("Unsupported check interval value %s", name.c_str());
}

void AgentSettings::setCheckInterval(int ms)
{
  // 5400000 is logged as 1.5 hours and 600000 as 10 minutes. The 2.0 logged for the default is
  // written out by hand and has to follow kAgentDefaultCheckMs.
  if (ms > 0 && ms >= HOUR_MS)
    logdbg("Check updates each %g hours", double(ms) / HOUR_MS);
  else if (ms > 0)
    logdbg("Check updates each %g minutes", double(ms) / MINUTE_MS);
  else if (ms == -1)
    logdbg("Check updates once");
  else if (ms == 0)
    logdbg("Check updates default (each %g hours)", 2.0);
  interval_ = ms;
}

const char *AgentSettings::checkIntervalName() const
{
  // A value with no row, such as 5400000, ends the loop and is named "default", although
  // checkIntervalMs still returns it as it is.
  for (const Interval &row : INTERVALS)
    if (row.localeKey && row.ms == interval_) return row.name;
  return "default";
}

int AgentSettings::checkIntervalMs() const
{
  // Only 0 is translated; -1 for a single check passes through to the caller.
  return interval_ == 0 ? kAgentDefaultCheckMs : interval_;
}

int AgentSettings::dateLocaleId() const
{
  return language_ == "Russian" ? 25 : 9;
}

AgentSettings &agent_settings()
{
  // Built on the first call rather than at program load, so the constructor's query for the
  // default language runs no earlier than that.
  static AgentSettings settings;
  return settings;
}
