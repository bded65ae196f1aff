// Where a BLK file that the system named is looked for by its includes.
//
// The engine reads a file name as an engine path: '\\' separates there, as '/' does. A file the system
// named (a program's settings beside it, a file in a folder given on the command line) may lie in a
// folder whose name holds a '\\': read as an engine path, "Back\\Slash/main.blk" would include
// "Back/Slash/inc.blk", a file of another folder. While a BlkSystemPathName object lives on a thread,
// the file name given to every BLK text load on that thread names such a file: its folder is the name's
// text before the last '/', kept byte for byte, and the relative names it includes (engine names,
// simplified) are opened in that folder on disk (never from a mounted image or through a base path),
// and theirs in turn below it. Absolute include names stay engine names. Confined includes
// (blkConfinedIncludes.h) stay inside that folder.
//
//   {
//     BlkSystemPathName named;
//     ok = blk.loadFromStream(stream, "/games/Back\\Slash/settings.blk");
//   }
#pragma once

class BlkSystemPathName
{
public:
  BlkSystemPathName();
  ~BlkSystemPathName();
  BlkSystemPathName(const BlkSystemPathName &) = delete;
  BlkSystemPathName &operator=(const BlkSystemPathName &) = delete;

private:
  bool prev;
};

// True while a BlkSystemPathName object lives on the calling thread.
bool blk_name_is_system_path();
