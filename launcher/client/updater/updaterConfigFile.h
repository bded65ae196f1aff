// The updater's configuration file (updater.blk, or the file --config names): reading it, with the
// reason when it cannot be read, what it holds that no option would read, and values of the wrong
// type. The options reader and the updater program's check of its command line both ask these.
//
//   DataBlock blk;
//   if (std::string why = tsUpdaterLoadConfig(blk, path); !why.empty()) return refuse(why);
//   if (std::string why = tsUpdaterUnreadConfigName(blk, path); !why.empty()) return refuse(why);
#pragma once

#include <string>

class DataBlock;

// Loads the configuration file at path (a system path, tsLoadBlkFile) into blk, with the BLK reader's
// fatal switches off. Empty when loaded; otherwise why not, in one line naming the file:
// "configuration file X is a folder, not a file", "... is not a regular file" (a device or a pipe,
// never opened), "... can't be read: <system reason>" (also for a file that is missing) or "... is not
// BLK text (<the BLK reader's message>)". The reader's own messages are logged as usual.
std::string tsUpdaterLoadConfig(DataBlock &blk, const std::string &path);

// The first thing in the configuration that no option would read, in one line naming the file and
// the thing; empty when the options read all of it:
// - a name no option reads ("configuration file X names foldr, which the updater does not read"; "the
//   block foldr{}" for a block, "download/x" inside the download block, "trackers/x{}" for a block
//   inside a list block);
// - a name that takes one value given twice, or a block given twice: the reader takes the first
//   ("configuration file X names folder more than once: it takes one value", "... names the block
//   download{} more than once: give it once");
// - an entry of keep_files or cache_folders that is not a text, which the reader skips, so that purify
//   would delete the file or the cache folder be left full ("configuration file X:
//   keep_files/a:i must be keep_files/a:t (a text)").
// The names read are those of the switch table (updaterSwitches.h): the options' parameters, the
// download block with its parameters, and the list blocks, in which every text parameter, whatever
// its name, is an entry (the reader skips a parameter of another type in the other lists).
std::string tsUpdaterUnreadConfigName(const DataBlock &blk, const std::string &path);

// The first parameter that gives an option a value of another type than it takes, which the options
// reader reads as absent (or, in a list block, skips), in one line: "configuration file X: project:i
// must be project:t (a text)", "... trackers/a:i must be trackers/a:t (a text)"; empty when none. The
// updater command refuses such a file; the job takes it as the reader does.
std::string tsUpdaterWrongConfigType(const DataBlock &blk, const std::string &path);
