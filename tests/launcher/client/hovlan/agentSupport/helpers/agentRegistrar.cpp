// A launcher stand-in that registers one game with the agent from its own process:
//   vn_agent_registrar LAUNCHER_PATH PROJECT GAME_FOLDER DELAY_MS
// LAUNCHER_PATH plays the running launcher (its folder holds the agent to install); DELAY_MS is a pause
// after the target file is written, which widens the window two registrars could race in. The agent
// starts with this process's environment. Exit code 0 when the target was added.
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgent.h"

#include <chrono>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
int gDelayMs = 0;

void pause_after_write()
{
  std::this_thread::sleep_for(std::chrono::milliseconds(gDelayMs));
}
} // namespace

int main(int argc, char **argv)
{
  if (argc != 5) return 2;
  gDelayMs = atoi(argv[4]);
  agent_support_internal::Hooks hooks;
  hooks.launcherPath = argv[1];
  hooks.afterTargetWritten = pause_after_write;
  agent_support_internal::set_hooks(&hooks);
  std::vector<std::string> environment;
  for (char **e = environ; *e; e++) environment.push_back(*e);
  return tsAgentAddTarget(argv[2], argv[3], "", "", "", environment) ? 0 : 1;
}
