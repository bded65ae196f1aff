// The BLK files the page has the launcher save (its configuration, game settings), and why the last
// of those saves failed: the page asks (getLastSaveFailure) to tell the player which file could not be
// written and the system's reason.
//
//   if (!app::save_blk_file(blk, path))
//     show(app::last_save_failure()->reason);   // "Read-only file system"
#pragma once

#include <string>

class DataBlock;

namespace app
{
// Why a save wrote nothing.
struct SaveFailure
{
  std::string file;   // the file that was not written
  std::string reason; // why: the system's reason, or why the launcher refused it
};

// Writes the tree to path as BLK text (blk_save_text_file: through a temporary file, the old file
// kept on failure). On failure logs "Warning: failed to save blk to file %s: %s" with the file and the
// reason, and keeps the failure as the last one; a success forgets it. UI thread.
bool save_blk_file(const DataBlock &blk, const std::string &path);

// A save refused before anything was written: logged as a failed save ("Warning: failed to save blk
// to file %s: %s" with the file and the reason) and kept as the last failure. UI thread.
void refuse_save(const std::string &path, const std::string &reason);

// The failure of the last save (save_blk_file or refuse_save); null when that save wrote its file or
// none was made yet. UI thread.
const SaveFailure *last_save_failure();
} // namespace app
