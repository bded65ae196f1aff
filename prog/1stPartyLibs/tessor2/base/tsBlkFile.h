// Reading a BLK file that a system path names (tsSysPath.h): the program's own settings beside it, a
// configuration file in the working folder, a status file in a game folder, a file a page names below
// the launcher's folder. The one way to read such a file.
//
//   DataBlock settings;
//   if (!tsLoadBlkFile(settings, tsSysPathJoin(folder, "settings.blk"))) settings.reset();
#pragma once

#include <cstdint>
#include <string>

class DataBlock;

// Loads the file into blk, text or binary BLK, as DataBlock::loadFromStream reads it. The file is read
// as the system names it (a '\\' in its path is part of a name; the engine's file layer would read the
// file of the '/' spelling), only when it is a regular file, and the files its text includes by
// relative names are read from its folder as named too (blkSystemPathName.h); a BlkConfinedIncludes of
// the caller keeps them inside that folder. False for a missing, unreadable or broken file (a broken
// one may leave part of its content in the block).
bool tsLoadBlkFile(DataBlock &blk, const std::string &path);

// Loads the file into blk as BLK text only, as tsLoadBlkFile does otherwise, for a reader whose engine
// ends the program on a stream error. False, besides, when the file is larger than maxBytes (the files
// it includes counted, BlkTextLimit) or holds a zero byte (every binary BLK form does). A UTF-8
// byte-order mark at the start is skipped.
bool tsLoadBlkTextFile(DataBlock &blk, const std::string &path, int64_t maxBytes);
