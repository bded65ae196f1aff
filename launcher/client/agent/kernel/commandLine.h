// The agent's command-line options: "-name" or "--name", with a value after ':' or '=' in the same
// argument or in the next argument. An argument that begins with '/' is a path, never an option.
//
//   set_command_line(argc, argv);
//   int i = 1;
//   if (const char *dir = get_command_line_option_value("rootdir", i, "")) ...   // "" for a bare switch
#pragma once

// Stores the argument vector (it must live as long as the process). Called once at start.
void set_command_line(int argc, char **argv);
int command_line_argc();
char **command_line_argv();

// The name part of an option argument ("-x" and "--x" give "x..."), null for any other argument
// (including "-", "--" and everything that begins with '/').
const char *find_command_line_option(const char *arg);

// From argv[index] on, the first option whose name equals `name` (without letter case) up to the end of
// the argument, ':' or '='. Its value: the text after the separator; else the next argument when it is
// no option (index then moves past both); else `def`. index moves past what was read, so repeated
// options are read by calling again. Null when no such option follows (index unchanged).
const char *get_command_line_option_value(const char *name, int &index, const char *def);

// True when the option is given (a bare switch included).
bool has_command_line_option(const char *name);
