#include "updaterCmd/commandLineCheck.h"

#include <cerrno>
#include <climits>
#include <strings.h>
#include <sys/stat.h>

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/TsParams.h"
#include "tessor2/base/tsLog.h"
#include "updater/updaterConfigFile.h"
#include "updater/updaterSwitches.h"

namespace
{
using V = TsUpdaterSwitchValue;

bool isYesOrNo(const char *value)
{
  for (const char *word : {"1", "true", "yes", "on", "0", "false", "no", "off"})
    if (::strcasecmp(value, word) == 0) return true;
  return false;
}

// Decimal digits only, at most INT_MAX: what the job reads as that number.
bool isCount(const std::string &value)
{
  if (value.empty() || value.size() > 10) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  return std::stoll(value) <= INT_MAX;
}

std::string quoted(const std::string &text)
{
  return "\"" + text + "\"";
}

// The problem with one switch (argv[i], which begins with '-') and its value; *i moves past the value.
std::string switchProblem(int argc, const char *const *argv, int *i)
{
  const std::string arg = argv[*i];
  const std::string key = arg.substr(1);
  const TsUpdaterSwitch *s = tsUpdaterFindSwitch(key);
  if (!s)
  {
    const size_t eq = key.find('=');
    if (eq != std::string::npos && tsUpdaterFindSwitch(key.substr(0, eq)))
      return "switch " + arg + ": give the value after a blank, as in " + arg.substr(0, eq + 1) + " " +
             quoted(key.substr(eq + 1));
    return "unknown switch " + arg + " (updater --help lists the switches)";
  }
  // As the job reads it: the next argument is the value unless it begins with '-'.
  const char *next = *i + 1 < argc ? (argv[*i + 1] ? argv[*i + 1] : "") : nullptr;
  const bool hasValue = next && !TsParams::namesKey(next);
  if (hasValue) ++*i;
  const std::string value = hasValue ? next : "";
  // A value that begins with '-' is taken for the next switch.
  const std::string after = next && !hasValue ? "; " + quoted(next) + " after it is taken for a switch" : "";
  switch (s->value)
  {
  case V::Flag:
    if (!value.empty() && !isYesOrNo(value.c_str()))
      return "switch " + arg + " takes no value, or yes or no, not " + quoted(value);
    break;
  case V::Text:
  case V::List:
    if (value.empty()) return "switch " + arg + " needs a value" + after;
    break;
  case V::Number:
    if (value.empty()) return "switch " + arg + " needs a number" + after;
    if (!isCount(value)) return "switch " + arg + " needs a whole number of 0 or more, not " + quoted(value);
    break;
  }
  return {};
}

void dropMessage(const char *) {}

// The reading of the configuration file as the job reads it (tsUpdaterLoadConfig), with the engine's
// and the library's messages about it kept off the console: the reason comes in the one line.
std::string loadConfig(DataBlock &blk, const std::string &path)
{
  const debug_output_sink_t engineSink = set_debug_output_sink(&dropMessage);
  const TsLogSink librarySink = tsSetLogSink(nullptr);
  std::string why = tsUpdaterLoadConfig(blk, path);
  tsSetLogSink(librarySink);
  set_debug_output_sink(engineSink);
  return why;
}

// The problem with the configuration file; named: the command line names it (it must exist).
std::string configProblem(const std::string &path, bool named)
{
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return named ? "configuration file " + path + " doesn't exist" : std::string();
  DataBlock blk;
  if (std::string why = loadConfig(blk, path); !why.empty()) return why;
  if (std::string unread = tsUpdaterUnreadConfigName(blk, path); !unread.empty()) return unread;
  return tsUpdaterWrongConfigType(blk, path);
}
} // namespace

std::string updaterCommandLineProblem(int argc, const char *const *argv)
{
  if (!argv || argc < 1) return {};
  for (int i = 1; i < argc; ++i)
  {
    const char *arg = argv[i] ? argv[i] : "";
    // A lone "-" names no switch and is no value either.
    if (!TsParams::namesKey(arg) || !arg[1])
      return "unexpected argument " + quoted(arg) + ": every value follows its switch";
    if (std::string problem = switchProblem(argc, argv, &i); !problem.empty()) return problem;
  }
  TsParams params;
  params.parse(argv, argc, 1);
  if (std::string repeated = tsUpdaterRepeatedSwitch(params); !repeated.empty()) return repeated;
  if (tsUpdaterHelpAsked(params)) return {};
  return configProblem(tsUpdaterConfigPath(params), !params.getAll("-config").empty());
}
