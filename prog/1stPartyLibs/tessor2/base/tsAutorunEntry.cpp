// The autostart entry text and the autostart folder of tsAutorun.
#include "tessor2/base/internal/tsAutorunHooks.h"
#include "tessor2/base/tsDesktopEntry.h"

#include <vector>

namespace
{
// Splits a command line: blanks separate arguments, double quotes group, and a backslash takes a
// following '"' or '\' literally (any other backslash is kept as it is).
std::vector<std::string> split_command(const std::string &command)
{
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < command.size(); i++)
  {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\'))
    {
      arg += command[++i];
      inArg = true;
    }
    else if (c == '"')
    {
      quoted = !quoted;
      inArg = true;
    }
    else if ((c == ' ' || c == '\t') && !quoted)
    {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
    }
    else
    {
      arg += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(arg);
  return args;
}

bool has_control(const std::string &text)
{
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}
} // namespace

std::string ts_internal::autostart_folder()
{
  const std::string config = tsXdgConfigHome();
  return config.empty() ? std::string() : config + "/autostart";
}

bool ts_internal::build_desktop_entry(const std::string &name, const std::string &command, std::string &entry)
{
  if (has_control(command) || has_control(name)) return false;
  const std::vector<std::string> args = split_command(command);
  if (args.empty() || args[0].empty()) return false;
  std::string exec;
  for (const std::string &arg : args)
  {
    if (!exec.empty()) exec += ' ';
    exec += tsDesktopExecQuote(arg);
  }
  entry = "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=" +
          tsDesktopEscapeString(name) +
          "\n"
          "Exec=" +
          tsDesktopEscapeString(exec) +
          "\n"
          "Terminal=false\n";
  return true;
}
