// The launcher executable's path and version text, for start-up's log and crash reporting.
#pragma once

#include <string>

// The executable's full path (tsGetExePath), without the " (deleted)" the system adds once the file
// was replaced or removed while it runs (a self-update); empty when it cannot be read.
std::string get_exe_file_name();

// The version stamp of the file at path (the executable itself for a null or empty path) as its four
// numbers joined by the separator ("%d%c%d%c%d%c%d", such as "3.3.1.0"); empty when the file has no
// stamp or cannot be read (the version reader logs why). Any thread.
std::string get_file_version_string(const char *path, char separator);
