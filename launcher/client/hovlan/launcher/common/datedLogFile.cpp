#include "hovlan/launcher/common/datedLogFile.h"

#include "hovlan/launcher/common/internal/datedLogFileSeam.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"

#include <ctype.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string_view>

namespace
{
hovlan_internal::LogStatSeam log_stat = &::lstat;

constexpr int KEEP_DAYS = 30;
constexpr time_t KEEP_SECONDS = 2592000;

// The folder of the command line's "-log_dir", else the named folder beside the program. Both are system
// paths: a '\\' in them is part of a folder's name.
std::string log_folder(const char *folderName, const std::vector<std::string> &args)
{
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "-log_dir" && !args[i + 1].empty()) return tsSysPathInit(args[i + 1]);
  return tsSysPathJoin(tsSysPathGetParent(tsGetExePath()), folderName);
}

// True for the names this module gives its logs, "YYYY_MM_DD_hh_mm_ss_PID.<extension>" with any
// extension (the engine's ".fatal" companion included), and for crash dumps ("*.dmp"): the log folder
// may be any folder the command line names, so these are the only files its retention may delete.
bool is_retained_name(std::string_view name)
{
  if (name.size() > 4 && name.ends_with(".dmp")) return true;
  constexpr std::string_view shape = "dddd_dd_dd_dd_dd_dd_";
  if (name.size() <= shape.size()) return false;
  for (size_t i = 0; i < shape.size(); i++)
    if (shape[i] == 'd' ? !isdigit((unsigned char)name[i]) : name[i] != '_') return false;
  size_t i = shape.size();
  const size_t pidStart = i;
  while (i < name.size() && isdigit((unsigned char)name[i])) i++;
  return i > pidStart && i + 1 < name.size() && name[i] == '.';
}

void remove_old_logs(const std::string &folder, const std::string &keep)
{
  const time_t now = time(nullptr);
  // Listed and deleted through one descriptor of the folder.
  TsHeldFolder held(folder);
  for (const std::string &file : held.listFiles("*", false))
  {
    if (file == keep || !is_retained_name(tsSysPathGetFileName(file))) continue;
    // The entry itself, never what a link names: a link is left alone wherever it points. The last
    // change stands for the creation time: a log is written only while its run lasts.
    struct stat st;
    if (log_stat(file.c_str(), &st) != 0)
    {
      tsLog("Couldn't get stat for file %s", file.c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode) || now - st.st_mtime <= KEEP_SECONDS) continue;
    if (held.deleteFile(file))
      tsLog("File %s is older than %d days and has been removed", file.c_str(), KEEP_DAYS);
    else
      tsLog("Couldn't remove old file %s", file.c_str());
  }
}
} // namespace

void hovlan_internal::set_log_stat_seam(LogStatSeam seam)
{
  log_stat = seam ? seam : &::lstat;
}

std::string dated_log_file_name(const struct tm &lt, int pid, const char *extension)
{
  char name[128];
  snprintf(name, sizeof(name), "%04d_%02d_%02d_%02d_%02d_%02d_%d.%s", lt.tm_year + 1900, lt.tm_mon + 1,
           lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, pid, extension ? extension : "");
  return name;
}

const char *setup_dated_log_file(const char *folderName, const char *extension,
                                 const std::vector<std::string> &args)
{
  static std::string path; // handed out for the rest of the run
  const std::string folder = log_folder(folderName ? folderName : "", args);
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder))
  {
    tsLog("Couldn't create folder %s", folder.c_str());
    return nullptr;
  }
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  path = tsSysPathJoin(folder, dated_log_file_name(lt, (int)getpid(), extension));
  tsLog("Log path %s", path.c_str());
  start_classic_debug_system(path.c_str());
  remove_old_logs(folder, path);
  // The engine takes the whole path or none (a path longer than a path may be): no log file then.
  return *get_log_file_path() ? path.c_str() : nullptr;
}
