/*
 * Prepares the process for the engine: global tables, the file layer's search paths, the current
 * folder and the SSE mode. Relative "addpath" values are resolved against the current folder at
 * the time of the call, so agent_set_root_dir matters to them only when it runs first.
 */
#include "agent/kernel/agentKernel.h"
#include "agent/kernel/commandLine.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dirService.h"
#include "engine2/osApiWrappers/mainThread.h"
#include "engine2/osApiWrappers/simplifyPath.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

void kernel_init()
{
  // Guards the quit lock alone; the case tables and the main thread are set again on each call.
  static bool quit_lock_made = false;
  if (!quit_lock_made)
  {
    init_quit_lock();
    quit_lock_made = true;
  }
  init_case_tables();
  register_main_thread();
}

void agent_add_paths()
{
  char cwd[PATH_MAX];
  std::string base = get_cwd_utf8(cwd, sizeof(cwd)) ? cwd : "";
  if (base.empty() || base.back() != '/') base += '/';
  int index = 1;
  while (const char *value = get_command_line_option_value("addpath", index, ""))
  {
    // The index has already moved past this option, so skipping an empty value cannot loop
    // forever.
    if (!*value) continue;
    std::string path = value[0] == '/' ? std::string(value) : base + value;
    std::vector<char> buf(path.begin(), path.end());
    // Two zero bytes: room for the slash that may be added, and the terminator. From /opt/game,
    // "mods" becomes "/opt/game/mods/".
    buf.resize(buf.size() + 2, 0);
    path_append_slash(buf.data());
    simplify_path(buf.data());
    register_base_path(buf.data());
  }
  register_base_path("");
}

void agent_set_root_dir(const char *folder)
{
  if (folder && *folder)
  {
    chdir_utf8(folder);
    return;
  }
  const std::string exeFolder = tsSysPathGetParent(tsGetExePath());
  if (chdir(exeFolder.c_str()) != 0) logdbg("chdir(%s) failed, error %d", exeFolder.c_str(), errno);
}

bool chdir_utf8(const char *folder)
{
  logdbg("chdir(%s)", folder);
  if (chdir(folder) == 0) return true;
  logdbg("chdir(%s) failed, error %d", folder, errno);
  return false;
}

void load_debug_symbols() {}

void agent_set_float_mode()
{
#if defined(__x86_64__)
  // The rounding bits are cleared before the new mode is put in; the other control bits stay as
  // they were.
  _mm_setcsr((_mm_getcsr() & ~_MM_ROUND_MASK) | _MM_ROUND_NEAREST | _MM_FLUSH_ZERO_ON | 0x0040 /* DAZ */);
#endif
}
