#include "hovlan/agentSupport/launcherExit.h"

#include <sys/wait.h>

LauncherRunEnd launcher_run_end(int waitStatus)
{
  if (!WIFEXITED(waitStatus)) return LauncherRunEnd::Failed;
  const int code = WEXITSTATUS(waitStatus);
  if (code == LAUNCHER_EXIT_OK) return LauncherRunEnd::Succeeded;
  if (code == (LAUNCHER_EXIT_ANOTHER_RUNS & 0xff)) return LauncherRunEnd::Handled;
  return LauncherRunEnd::Failed;
}
