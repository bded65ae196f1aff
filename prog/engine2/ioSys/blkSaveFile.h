// Saving a DataBlock as a BLK text file, and why a save failed.
//
//   BlkSaveError why;
//   if (!blk_save_text_file(blk, path.c_str(), &why))
//     say("Could not save " + why.file + ": " + why.reason);   // "... : Read-only file system"
#pragma once

#include <string>

class DataBlock;

// Why a BLK text file could not be saved.
struct BlkSaveError
{
  // The file that could not be written: the name as given, or as tried under a base path (the first
  // one whose folder exists).
  std::string file;
  // The system's reason ("Read-only file system", "Permission denied", "No space left on device"),
  // "no folder to write it in" when the file's folder does not exist, or why what stands there may not
  // be replaced by a file (vnfs::check_replace: "it leads to /dev/zero, a device, not a regular file").
  std::string reason;
};

// What DataBlock::saveToTextFile does (it calls this): the text is made in memory, written to a
// temporary file beside the target and renamed over it, so a failed save leaves the old file as it
// was; a name that does not start with '/' is tried under each base path in turn. A file that is a
// symbolic link stays one: the file at the end of its links is replaced, and only when that is a
// regular file or missing (a folder, device, FIFO or socket there ends the save). On failure logs
// "cannot save BLK to '%s': %s" with the file and the reason, fills error when one is given, and
// leaves errno telling why.
bool blk_save_text_file(const DataBlock &blk, const char *fname, BlkSaveError *error = nullptr);
