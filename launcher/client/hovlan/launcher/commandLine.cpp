/*
 * Fills the global argument list once and answers exact-match lookups on it; a lookup before the
 * list exists finds nothing.
 */
#include "hovlan/launcher/commandLine.h"

#include <algorithm>

std::unique_ptr<std::vector<std::string>> commandLine;

namespace app
{
void store_command_line(int argc, const char *const *argv)
{
  if (commandLine) return;
  commandLine = std::make_unique<std::vector<std::string>>();
  // A null argv, or a null entry before argc, ends the copy early; the list then exists but is
  // shorter.
  for (int i = 0; i < argc && argv && argv[i]; i++) commandLine->emplace_back(argv[i]);
}

bool has_command_line_arg(std::string_view arg)
{
  return commandLine && std::find(commandLine->begin(), commandLine->end(), arg) != commandLine->end();
}
} // namespace app
