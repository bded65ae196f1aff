// The dated engine log file of the suite's programs: one file per run, named after the local start
// time and the process id, in a log folder beside the executable; logs and crash dumps older than 30
// days are removed from that folder.
//
//   const char *path = setup_dated_log_file(".pravel_logs", "txt", args);   // args: argv[1..]
#pragma once

#include <string>
#include <vector>

// Opens the engine log (start_classic_debug_system) at <folder>/YYYY_MM_DD_hh_mm_ss_PID.<extension>.
// The folder is the executable's folder joined with folderName, or the value after an argument
// "-log_dir" in args when it is not empty. Logs "Log path %s" (library log). Then removes each regular
// file of the folder that is named like these logs (any extension) or ends in ".dmp" and whose last
// change lies more than 30 days back ("File %s is older than %d days and has been removed" /
// "Couldn't remove old file %s"; "Couldn't get stat for file %s" when its times cannot be read); other
// files, folders and symbolic links (and what they point to) are never touched, nor is the new file.
// Returns the log file's path (kept until exit), or null when the folder neither exists nor can be
// created ("Couldn't create folder %s") or the path is longer than a path may be; no log file is opened
// then. The log file is made anew: an existing file at its path is never written (the engine log then
// stays without file).
const char *setup_dated_log_file(const char *folderName, const char *extension,
                                 const std::vector<std::string> &args = {});

// The log file name for the given local time and process id: "YYYY_MM_DD_hh_mm_ss_PID.<extension>".
std::string dated_log_file_name(const struct tm &localTime, int pid, const char *extension);
