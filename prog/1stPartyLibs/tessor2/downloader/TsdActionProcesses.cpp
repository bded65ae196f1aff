// Stopping the programs that run from a project's game folder before its files are replaced.
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/tsdProcess.h"
#include "vnfs/guard.h"

namespace
{
// The crash-report sender started next to this program; it may still be sending a report.
constexpr char kCrashSender[] = "dumpsend";
} // namespace

bool TsdProject::Action::stopRunningExecutables(std::string *refusal)
{
  const std::string &folder = project_.folder();
  if (refusal) refusal->clear();
  // Every program of the machine or of the user runs from below the root or the home folder: a game
  // folder set to one of them must not stop them all. Whether a folder's contents are the game's alone
  // is the folder guard's answer, as for purify and uninstall.
  if (const std::string why = vnfs::folder_emptying_refusal(folder); !why.empty())
  {
    tsLog("Refusing to stop programs running from %s: %s", folder.c_str(), why.c_str());
    if (refusal) *refusal = "refusing to stop programs running from " + folder + ": " + why;
    return false;
  }

  TsSysPathSet ignored;
  const std::string exe = tsGetExePath();
  if (!exe.empty())
  {
    ignored.insert(tsGetDevicePath(exe));
    ignored.insert(tsGetDevicePath(tsSysPathJoin(tsSysPathGetParent(exe), kCrashSender)));
  }
  for (const std::string &path : project_.ignoredExes()) ignored.insert(tsGetDevicePath(path));
  if (stopEvent_.isSet()) return false;

  std::vector<TsdProcessInfo> running;
  if (!tsdFindProcessesUnder(folder, running)) return false; // logged
  if (stopEvent_.isSet()) return false;
  for (const TsdProcessInfo &process : running)
  {
    // The image as the system names it, as the device paths above are.
    const std::string &image = process.exe;
    if (ignored.count(image))
      tsLog("%s is running and ignored", image.c_str());
    else
    {
      tsLog("Terminating %s (PID %d)...", image.c_str(), process.pid);
      if (!tsdStopProcess(process.pid, false)) return false;
    }
    if (stopEvent_.isSet()) return false;
  }
  return true;
}
