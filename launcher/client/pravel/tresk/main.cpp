// tresk: the launcher's self-updater.
#include "pravel/pravelMain.h"
#include "pravel/programState.h"

#include "engine2/kernel/debug.h"

#include <unistd.h>

int main(int argc, char **argv)
{
  int code = pravel::pravel_main(argc, argv);
  if (pravel::state().jobAbandoned)
  {
    // The job thread still runs: skip the exit handlers and static destructors it could trip over.
    flush_log_files();
    _exit(code);
  }
  return code;
}
