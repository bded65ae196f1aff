// vnagent: the tray agent that keeps registered games up to date in the background.
#include "agent/agentMain.h"
#include "agent/kernel/fatalBox.h"

int main(int argc, char **argv)
{
  // A copy of the agent started to show the fatal error box of a failing one.
  if (is_fatal_box_child(argc, argv)) return fatal_box_child_main(argc, argv);
  return agentWinMain(argc, argv);
}
