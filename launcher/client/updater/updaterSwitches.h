// The switches of the updater's command line, in one table: the value each takes, the parameter of
// the configuration file it stands for, and its line of the usage text (tsUpdaterUsage prints the
// table, so the text names every switch there is). The options reader (TsUpdaterOptions::parse) and
// the updater program's check of its command line both read their rules from it: which switches take
// one value, which add entries to a list, which names the configuration file may hold.
//
//   for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
//     if (s.longKey && s.value == TsUpdaterSwitchValue::Number) ...   // --down_speed, ...
//   const TsUpdaterSwitch *p = tsUpdaterFindSwitch("p");              // -p, --project
#pragma once

#include <span>
#include <string>

class TsParams;

// What follows a switch on the command line.
enum class TsUpdaterSwitchValue
{
  Flag,   // nothing, or yes or no: "1", "true", "yes", "on" or "0", "false", "no", "off" (any case)
  Text,   // a value that is not empty
  Number, // a whole number, 0 or more
  List,   // a value that is not empty, one entry of a list: the switch may come again, in either spelling
};

struct TsUpdaterSwitch
{
  // The keys as TsParams names them: "p" for -p, "-project" for --project; null where the switch
  // has no such form. Both null: a heading of the usage text.
  const char *shortKey;
  const char *longKey;
  TsUpdaterSwitchValue value;
  // The configuration file's parameter of the same option, "name" or "block/name", or for a List the
  // name of its block (every string parameter of the block is an entry); null when there is none.
  const char *config;
  // The line of the usage text.
  const char *usage;
  // Null for a switch the job uses; otherwise why it has no effect on this system (the job reads it,
  // or only the usage text names it, and nothing uses it).
  const char *noEffect = nullptr;
};

// Every switch, with the headings of the usage text, in the order of that text.
std::span<const TsUpdaterSwitch> tsUpdaterSwitches();

// The switch of a TsParams key ("p", "-project"); null for a key that names none.
const TsUpdaterSwitch *tsUpdaterFindSwitch(const std::string &key);

// Why the switches cannot be read as one job's options, in one line; empty when they can. A switch
// that takes one value (every kind but List) given more than once, or in both its spellings (-f and
// --folder), would leave one of the values unread: "switch -f is given 2 times: it takes one value",
// "switches -f and --folder are one option: give it once". A yes-or-no switch given once in each
// spelling with the same value ("-c 0 --clear 0") is one option given once.
std::string tsUpdaterRepeatedSwitch(const TsParams &params);

// Whether the switches ask for the usage text (-h or --help, true unless given as false).
bool tsUpdaterHelpAsked(const TsParams &params);

// The configuration file of the switches: the value of --config, else "updater.blk"; a relative path
// is joined to the working folder.
std::string tsUpdaterConfigPath(const TsParams &params);
