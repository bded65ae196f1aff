/*
 * Converts between plain text and the two escaping layers of a desktop entry's Exec line, and
 * finds the user's data, configuration and desktop folders. When writing, the argument quoting
 * comes first and the string escaping goes over its result; reading undoes them in the opposite
 * order. The folder functions all start from tsUserHome and prefer absolute paths set by the user
 * over the defaults.
 */
#include "tessor2/base/tsDesktopEntry.h"

#include "vnfs/userHome.h"

#include <cstdlib>
#include <fstream>

std::string tsDesktopExecQuote(const std::string &arg)
{
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs quotes, or it would vanish from the command line.
  bool needQuotes = arg.empty();
  for (char c : arg)
    if (std::string_view(kReserved).find(c) != std::string_view::npos) needQuotes = true;
  std::string out;
  if (needQuotes) out += '"';
  for (char c : arg)
  {
    // For example, a $b% becomes "a \$b%%". The percent sign is doubled with or without quotes.
    if (needQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (needQuotes) out += '"';
  return out;
}

std::string tsDesktopEscapeString(const std::string &value)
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

std::string tsDesktopUnescapeString(std::string_view value)
{
  std::string out;
  for (size_t i = 0; i < value.size(); i++)
  {
    const char c = value[i];
    if (c != '\\' || i + 1 == value.size())
    {
      out += c;
      continue;
    }
    switch (value[i + 1])
    {
    case 's':
      out += ' ';
      break;
    case 'n':
      out += '\n';
      break;
    case 't':
      out += '\t';
      break;
    case 'r':
      out += '\r';
      break;
    case '\\':
      out += '\\';
      break;
    default:
      // Only the backslash is written, and i++ below is skipped, so the next character is copied
      // by the following round.
      out += c;
      continue;
    }
    i++;
  }
  return out;
}

// Given "/opt/a b" -x with those quotes, program becomes /opt/a b and rest becomes -x with its
// leading blank. When a quote is not closed, program holds the partial text and rest is left
// untouched.
bool tsDesktopExecProgram(std::string_view exec, std::string &program, std::string &rest)
{
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) i++;
  program.clear();
  if (i < exec.size() && exec[i] == '"')
  {
    for (i++;; i++)
    {
      if (i >= exec.size()) return false; // the quote is not closed
      const char c = exec[i];
      if (c == '"') break;
      if (c == '\\' && i + 1 < exec.size())
        program += exec[++i];
      else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
        program += exec[++i];
      else
        program += c;
    }
    i++;
  }
  else
  {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; i++)
    {
      // Only a doubled percent sign is reduced; a field code such as %u stays in the program text.
      if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') i++;
      program += exec[i];
    }
  }
  rest = std::string(exec.substr(i));
  return !program.empty();
}

std::string tsUserHome()
{
  return vnfs::user_home();
}

namespace
{
// The variable when it holds an absolute path, else the home folder with the fallback appended.
std::string xdg_folder(const char *variable, const char *fallback)
{
  if (const char *v = ::getenv(variable); v && v[0] == '/') return v;
  const std::string home = tsUserHome();
  if (home.empty()) return std::string();
  // A home of "/" is dropped before appending, so the result does not start with two slashes.
  return (home == "/" ? std::string() : home) + fallback;
}
} // namespace

std::string tsXdgDataHome()
{
  return xdg_folder("XDG_DATA_HOME", "/.local/share");
}

std::string tsXdgConfigHome()
{
  return xdg_folder("XDG_CONFIG_HOME", "/.config");
}

std::string tsXdgDesktopDir()
{
  const std::string home = tsUserHome();
  if (home.empty()) return std::string();
  const std::string config = tsXdgConfigHome();
  // If the file cannot be opened, the loop never runs and the default at the end applies.
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  // Lines of the form XDG_DESKTOP_DIR="$HOME/Desktop" or XDG_DESKTOP_DIR="/abs/path".
  while (std::getline(dirs, line))
  {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) continue;
    std::string value = line.substr(key.size(), end - key.size());
    // $HOME must be a whole path component: "$HOMEX/a" is not expanded and then fails the absolute
    // path test, so the search goes on.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return (home == "/" ? std::string() : home) + "/Desktop";
}
