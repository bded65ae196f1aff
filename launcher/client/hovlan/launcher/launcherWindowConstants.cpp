// getConstants: the numbers the page needs to read the download job's reports and to ask for its runs,
// and what it needs to know of the machine and the program.
#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/exeInfo.h"
#include "hovlan/launcher/runOutcome.h"

#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <string.h>
#include <sys/utsname.h>

namespace
{
struct Constant
{
  const char *name;
  int value;
};

constexpr int RUN_COMPLETED = int(app::RunOutcome::Completed), RUN_FAILED = int(app::RunOutcome::Failed),
              RUN_RESTARTED = int(app::RunOutcome::Restarted), RUN_STOPPED = int(app::RunOutcome::Stopped);

// In the order the page gets them: the stages (seeding before uninstalling, as their codes were
// given), the errors, the flag bits of downloadGame, then how a run ended (onDone's second argument).
constexpr Constant CONSTANTS[] = {
    {"UPDATER_CHECKING_FAST", 0},     {"UPDATER_CHECKING", 1},
    {"UPDATER_DOWNLOADING_TSP", 2},   {"UPDATER_RESPATCH", 3},
    {"UPDATER_DOWNLOADING", 4},       {"UPDATER_PURIFYING", 5},
    {"UPDATER_COPYING", 6},           {"UPDATER_SEEDING", 8},
    {"UPDATER_UNINSTALLING", 7},      {"UPDATER_ERROR", 0},
    {"UPDATER_ERROR_CONFIG", 1},      {"UPDATER_ERROR_HTTP", 2},
    {"UPDATER_ERROR_FILE_ACCESS", 3}, {"UPDATER_ERROR_DISK_SPACE", 4},
    {"UPDATER_ERROR_EXE_RUNNING", 5}, {"UPDATER_ERROR_TSP", 6},
    {"UPDATER_ERROR_DISK", 7},        {"UPDATER_ERROR_TSP_DOWNLOAD", 8},
    {"UPDATER_ERROR_UPDATE", 9},      {"UPDATER_ERROR_ZIP", 10},
    {"UPDATER_ERROR_LOCK", 11},       {"UPDATER_ERROR_NETWORK", 12},
    {"UPDATER_FORCE_RESTART", 1},     {"UPDATER_FORCE_FULL_CHECK", 2},
    {"RUN_COMPLETED", RUN_COMPLETED}, {"RUN_FAILED", RUN_FAILED},
    {"RUN_RESTARTED", RUN_RESTARTED}, {"RUN_STOPPED", RUN_STOPPED},
};

bool is_x86_64_machine()
{
  struct utsname name;
  return uname(&name) == 0 && strcmp(name.machine, "x86_64") == 0;
}

bool has_sse41()
{
#if defined(__x86_64__)
  return __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}
} // namespace

ScriptValue LauncherWindow::getConstants(const ScriptArgs &)
{
  ScriptValue constants = ScriptValue::makeMap();
  for (const Constant &c : CONSTANTS) constants.set(c.name, c.value);
  constants.set("amd64", is_x86_64_machine());
  constants.set("sse41", has_sse41());
  constants.set("current_exe_name", ScriptValue::string(tsSysPathGetFileName(get_exe_file_name())));
  return constants;
}
