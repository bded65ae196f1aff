// The autostart entry text and the autostart folder of tsAutorun.
#include "tessor2/base/internal/tsAutorunHooks.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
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

// One argument of an Exec key: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes; '%' doubled, since a lone one starts a field code.
std::string quote_exec_arg(const std::string &arg)
{
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  bool needQuotes = arg.empty();
  for (char c : arg)
    if (std::string_view(kReserved).find(c) != std::string_view::npos) needQuotes = true;
  std::string out;
  if (needQuotes) out += '"';
  for (char c : arg)
  {
    if (needQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (needQuotes) out += '"';
  return out;
}

// A value of the string kind: '\' is written as "\\"; a leading blank as "\s".
std::string escape_string_value(const std::string &value)
{
  std::string out;
  for (size_t i = 0; i < value.size(); i++)
  {
    const char c = value[i];
    if (c == '\\')
      out += "\\\\";
    else if (i == 0 && c == ' ')
      out += "\\s";
    else
      out += c;
  }
  return out;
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
  const char *config = ::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  std::string home;
  if (const char *h = ::getenv("HOME"); h && h[0] == '/')
    home = h;
  else
  {
    struct passwd pw, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return std::string();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? std::string() : home) + "/.config/autostart";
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
    exec += quote_exec_arg(arg);
  }
  entry = "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=" +
          escape_string_value(name) +
          "\n"
          "Exec=" +
          escape_string_value(exec) +
          "\n"
          "Terminal=false\n";
  return true;
}
