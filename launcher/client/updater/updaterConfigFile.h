// The updater's configuration file (updater.blk, or the file --config names): reading it, with the
// reason when it cannot be read. The options reader and the updater program's check of its command
// line both ask it.
//
//   DataBlock blk;
//   if (std::string why = tsUpdaterLoadConfig(blk, path); !why.empty()) return refuse(why);
#pragma once

#include <string>

class DataBlock;

// Loads the configuration file at path (a system path, tsLoadBlkFile) into blk, with the BLK reader's
// fatal switches off. Empty when loaded; otherwise why not, in one line naming the file:
// "configuration file X is a folder, not a file", "... is not a regular file" (a device or a pipe,
// never opened), "... can't be read: <system reason>" (also for a file that is missing) or "... is not
// BLK text (<the BLK reader's message>)". The reader's own messages are logged as usual.
std::string tsUpdaterLoadConfig(DataBlock &blk, const std::string &path);

