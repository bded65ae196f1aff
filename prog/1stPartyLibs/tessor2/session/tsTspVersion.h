// The version text of an installed package, read from its manifest (a bencoded dictionary whose
// "tsp" dictionary holds "version").
//
//   std::string local = tsReadTspVersion(tsTspPath(folder, project));
#pragma once

#include <string>

// The manifest's "tsp" "version" as text (an integer as its decimal text); "" when the file cannot be
// read, is not bencode, or lacks the "tsp" dictionary or its "version". Logs nothing.
std::string tsReadTspVersion(const std::string &path);
