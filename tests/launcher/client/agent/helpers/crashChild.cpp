// vn_agent_crash_child LOG_FOLDER KIND [agent switches...] [-crashreports]: the agent's first steps (and
// with -crashreports its crash reports), then a crash.
// KIND: write (to address 0), read (from address 16), div0 (integer division), ud2 (illegal
// instruction), trap (breakpoint), overflow (endless recursion), fatal (a fatal error once the agent's
// lock and socket are taken).
// KIND fatal-once: the whole agent instead (its log where -log_dir says), which raises a fatal error
// from its running loop, as a fault in a running agent would. The agent started again by Retry in the
// fatal box finds the marker LOG_FOLDER/fatal-raised and runs on.
#include "agent/agentCrash.h"
#include "agent/agentInstance.h"
#include "agent/agentMain.h"
#include "agent/kernel/commandLine.h"
#include "agent/kernel/fatalBox.h"

#include "engine2/kernel/debug.h"

#include <fcntl.h>
#include <glib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
volatile int zero = 0;
volatile int *volatile null_ptr = nullptr;

// Recursion that ends only when the stack does (the limit is never reached).
__attribute__((noinline)) int recurse(int depth)
{
  volatile char pad[512];
  pad[0] = char(depth);
  if (depth == zero - 1) return 0;
  return recurse(depth + 1) + pad[0];
}

// The fatal-once kind.
int agent_with_one_fatal_error(int argc, char **argv)
{
  const std::string marker = std::string(argv[1]) + "/fatal-raised";
  if (access(marker.c_str(), F_OK) != 0)
  {
    mkdir(argv[1], 0700);
    close(open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    g_idle_add(
        [](gpointer) -> gboolean
        {
          fatal("A fault in the running agent");
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  return agentWinMain(argc, argv);
}
} // namespace

int main(int argc, char **argv)
{
  if (is_fatal_box_child(argc, argv)) return fatal_box_child_main(argc, argv);
  if (argc < 3) return 64;
  if (strcmp(argv[2], "fatal-once") == 0) return agent_with_one_fatal_error(argc, argv);
  agent_entry_setup(argc, argv);
  start_classic_debug_system((std::string(argv[1]) + "/").c_str());
  if (has_command_line_option("crashreports")) agent_init_crash_reporting();
  logdbg("crash child ready");
  const char *kind = argv[2];
  if (strcmp(kind, "write") == 0) *null_ptr = 1;
  if (strcmp(kind, "read") == 0) return null_ptr[4];
  if (strcmp(kind, "div0") == 0) return 7 / zero;
  if (strcmp(kind, "ud2") == 0) __asm__ volatile("ud2");
  if (strcmp(kind, "trap") == 0) __asm__ volatile("int3");
  if (strcmp(kind, "overflow") == 0) return recurse(0);
  if (strcmp(kind, "fatal") == 0)
  {
    agent_lock_single_instance();
    fatal("A fault in the agent");
  }
  return 65;
}
