// hovlan: the game launcher.
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/launcherMain.h"

#include <string.h>

int main(int argc, char **argv)
{
  // First of all: the DMM one-time token leaves /proc/<pid>/cmdline, which every local user can read,
  // and the environment block, before GTK, the log and crash reporting take their time to start.
  app::take_dmm_secrets(argc, argv);
  // The question child of a crashed launcher asks and answers, nothing else.
  if (argc == 3 && strcmp(argv[1], CRASH_QUESTION_SWITCH) == 0) return crash_question_main(argv[2]);
  return uimain(argc, argv, gtk_launcher_platform());
}
