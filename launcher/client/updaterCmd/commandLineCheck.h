// The updater command's check of its command line, made before the job reads or writes anything.
//
// The job takes any command line: a switch it does not know is a key nobody reads, a switch without
// its value has the value "1", a number that is none is 0, and reading stops at a stray argument.
// Typed by a person, that turns a mistake into a job with other options, even on another folder: with
// "-f" mistyped the game folder is the working folder, which "-c" then empties of everything the game
// does not know. The command therefore refuses, with one line that names the switch or file and why:
// - a switch the usage text does not name, also in the "--name=value" form;
// - a switch that needs a value (or a number) and has none, an empty one or one that is no number;
// - a yes-or-no switch followed by a value that is neither;
// - an argument that follows no switch;
// - a switch that takes one value given twice, or in both its spellings (-f and --folder): one of the
//   values would go unread (asked of the switch table, tsUpdaterRepeatedSwitch, as the job asks it);
// - a configuration file (--config, or updater.blk in the working folder when there is one) that is
//   missing (when named), or that the job could not read (tsUpdaterLoadConfig: a folder, not a regular
//   file, unreadable, not BLK), that holds what no option would read (tsUpdaterUnreadConfigName: a
//   parameter or block no option reads or one given twice), or that gives an option or a list entry a
//   value of the wrong type (tsUpdaterWrongConfigType: the job would take it as absent, or skip it).
// With -h or --help only the switches are checked: the usage text needs no configuration. What depends
// on the game folder (the project name, the folder itself, -cc and -cf entries, the previous manifest)
// the job's options reader refuses, before it reads or writes anything else, with its reason in the
// job's one error line.
//
//   const std::string problem = updaterCommandLineProblem(argc, argv);
//   if (!problem.empty()) std::fprintf(stderr, "updater: %s\n", problem.c_str());
#pragma once

#include <string>

// Why the command line cannot be handed to the job, in one line; empty when it can.
std::string updaterCommandLineProblem(int argc, const char *const *argv);
