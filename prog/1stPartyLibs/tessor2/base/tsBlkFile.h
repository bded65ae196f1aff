// Reading a BLK file that a system path names (tsSysPath.h): the program's own settings beside it, a
// configuration file in the working folder, a file a page names below the launcher's folder.
//
//   DataBlock settings;
//   if (!tsLoadBlkFile(settings, tsSysPathJoin(folder, "settings.blk"))) settings.reset();
#pragma once

#include <string>

class DataBlock;

// Loads the file into blk, as DataBlock::load does (text or binary BLK; false for a missing or broken
// file, which leaves nothing of it in the block). The engine's file layer reads a '\\' as a separator, so a
// path that holds one would be read from the folder of the '/' spelling: such a path is read as the system
// names it (tsReadFile) and parsed from memory (DataBlock::loadFromStream). Any other path goes to
// DataBlock::load as it stands.
bool tsLoadBlkFile(DataBlock &blk, const std::string &path);
