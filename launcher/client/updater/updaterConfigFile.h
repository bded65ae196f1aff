// The updater's configuration file (updater.blk, or the file --config names): reading it, with the
// reason when it cannot be read, and the names it holds that no option reads. The options reader and
// the updater program's check of its command line both ask these.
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

// The first name in the configuration that no option reads, in one line naming the file and the name
// ("configuration file X names foldr, which the updater does not read"; "the block foldr{}" for a
// block, "download/x" inside the download block, "trackers/x{}" for a block inside a list block);
// empty when every name is read. The names read are those of the switch table (updaterSwitches.h):
// the options' parameters, the download block with its parameters, and the list blocks, in which every
// text parameter, whatever its name, is an entry (a parameter of another type is skipped).
std::string tsUpdaterUnreadConfigName(const DataBlock &blk, const std::string &path);
