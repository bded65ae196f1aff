/*
 * Keeps the process's argument vector and searches it for named options; the values returned point
 * into that vector and are not copies.
 */
#include "agent/kernel/commandLine.h"

#include <string.h>
#include <strings.h>

namespace
{
int stored_argc = 0;
char **stored_argv = nullptr;
} // namespace

void set_command_line(int argc, char **argv)
{
  stored_argc = argc;
  stored_argv = argv;
}

int command_line_argc()
{
  return stored_argc;
}

char **command_line_argv()
{
  return stored_argv;
}

const char *find_command_line_option(const char *arg)
{
  if (!arg || arg[0] != '-') return nullptr;
  const char *name = arg[1] == '-' ? arg + 2 : arg + 1;
  return *name ? name : nullptr;
}

const char *get_command_line_option_value(const char *name, int &index, const char *def)
{
  const size_t len = strlen(name);
  // Starts at 1 at the lowest, which skips the program name.
  for (int i = index < 1 ? 1 : index; i < stored_argc; i++)
  {
    const char *opt = find_command_line_option(stored_argv[i]);
    if (!opt || strncasecmp(opt, name, len) != 0) continue;
    // The comparison covers only len characters, so this one decides: for "addpath",
    // "-addpath:mods" has ':' here and gives "mods", while "-addpaths" is passed over.
    const char after = opt[len];
    if (after == ':' || after == '=')
    {
      index = i + 1;
      return opt + len + 1;
    }
    if (after != 0) continue;
    // A next argument such as "-5" counts as an option, so a value like that needs ':' or '='.
    if (i + 1 < stored_argc && !find_command_line_option(stored_argv[i + 1]))
    {
      index = i + 2;
      return stored_argv[i + 1];
    }
    // A bare switch; an option right after it stays to be read.
    index = i + 1;
    return def;
  }
  return nullptr;
}

bool has_command_line_option(const char *name)
{
  int index = 1;
  return get_command_line_option_value(name, index, "") != nullptr;
}
