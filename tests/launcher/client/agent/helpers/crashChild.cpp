// vn_agent_crash_child LOG_FOLDER KIND [agent switches...] [-crashreports]: the agent's first steps (and
// with -crashreports its crash reports), then a crash.
// KIND: write (to address 0), read (from address 16), div0 (integer division), ud2 (illegal
// instruction), trap (breakpoint), overflow (endless recursion).
#include "agent/agentCrash.h"
#include "agent/agentMain.h"
#include "agent/kernel/commandLine.h"
#include "agent/kernel/fatalBox.h"

#include "engine2/kernel/debug.h"

#include <string.h>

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
} // namespace

int main(int argc, char **argv)
{
  if (is_fatal_box_child(argc, argv)) return fatal_box_child_main(argc, argv);
  if (argc < 3) return 64;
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
  return 65;
}
