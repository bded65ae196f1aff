// Desktop entries (the freedesktop.org format of launchers in application menus, on the desktop and in
// autostart) and the user's folders that hold them.
//
//   std::string exec = tsDesktopExecQuote("/opt/game/hovlan") + " -background";
//   text += "Exec=" + tsDesktopEscapeString(exec) + "\n";
#pragma once

#include <string>
#include <string_view>

// One argument of an Exec value: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes; '%' doubled, since a lone one starts a field code.
std::string tsDesktopExecQuote(const std::string &arg);

// A value of the string kind: '\' written as "\\", a leading blank as "\s".
std::string tsDesktopEscapeString(const std::string &value);

// The text of a value of the string kind: "\s", "\n", "\t", "\r" and "\\" decoded; any other backslash
// is kept as it is.
std::string tsDesktopUnescapeString(std::string_view value);

// Splits an Exec value (already string-unescaped) into its program, unquoted, and the rest of the
// value after it, unchanged (with its leading blank). False when there is no program or a quote is
// not closed.
bool tsDesktopExecProgram(std::string_view exec, std::string &program, std::string &rest);

// The user's home folder: $HOME when it is absolute, else the password database; empty when unknown.
std::string tsUserHome();

// "$XDG_DATA_HOME" when absolute, else "<home>/.local/share"; empty when no home is known.
std::string tsXdgDataHome();

// "$XDG_CONFIG_HOME" when absolute, else "<home>/.config"; empty when no home is known.
std::string tsXdgConfigHome();

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the configuration folder ("$HOME/..."
// or an absolute path), else "<home>/Desktop"; empty when no home is known.
std::string tsXdgDesktopDir();
