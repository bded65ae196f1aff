// A program's own settings file read at its start. One that exists but cannot be read holds what the
// user set, or something that is no settings file at all: it is kept, moved aside under a name that says
// so ("settings.blk.unreadable-2025-03-01_18-30-00") before anything can be saved over it, and the
// program starts from its defaults and says where the file went.
//
//   DataBlock blk;
//   const TsSettingsLoad loaded = tsLoadSettingsBlk(blk, path, &tsLoadBlkFile);
//   if (!loaded.problem.empty()) logdbg("%s", loaded.message().c_str());
#pragma once

#include <functional>
#include <string>

class DataBlock;

// What became of the settings file.
struct TsSettingsLoad
{
  enum Outcome
  {
    Loaded,     // read into the block
    Missing,    // there is none (nor at the end of a link): the block is empty
    MovedAside, // it could not be read and was moved to asidePath; the block is empty
    Kept,       // it could not be read nor moved aside: it stays, no save may replace it
                // (vnfs::keep_unreplaced), and the block is empty
  };
  Outcome outcome = Missing;
  std::string path;
  // Why it could not be read: "it is empty", "it is a FIFO, not a regular file", "its content is not
  // valid settings", "it cannot be read: Permission denied". Empty when Loaded or Missing.
  std::string problem;
  // MovedAside: where the file is now.
  std::string asidePath;
  // Kept: why it could not be moved aside, the system's reason.
  std::string moveError;

  // One sentence for the log and the player, without its full stop: where the file went and why ("The
  // settings file /g/settings.blk could not be read (it is empty): it was moved to
  // /g/settings.blk.unreadable-2025-03-01_18-30-00, and the default settings are used"; when Kept,
  // "... could not be read (...) nor moved aside (...): the default settings are used and are not saved
  // over it"). Empty when Loaded or Missing.
  std::string message() const;
};

// What a settings file of no bytes is to its program.
enum class TsEmptySettingsFile
{
  Damaged,    // a file that cannot be read, moved aside as any other (the program never saves one)
  NoSettings, // settings that hold nothing: the program's own save writes one for settings without a value
};

// Reads the settings file at path into blk with read (tsLoadBlkFile, or a stricter reader), only when
// it is a regular file (or a link to one; a FIFO is never opened) that is not empty; an empty one is
// read as no settings (Loaded, blk empty) when `empty` says so. When it exists but cannot be read so,
// it is moved aside (vnfs::move_aside, label "unreadable", now), or kept where it is from every save
// when even that fails. blk is empty unless the outcome is Loaded. Any thread, but one at a time per
// file.
TsSettingsLoad tsLoadSettingsBlk(DataBlock &blk, const std::string &path,
                                 const std::function<bool(DataBlock &, const std::string &)> &read,
                                 TsEmptySettingsFile empty = TsEmptySettingsFile::Damaged);

// Why a save of the settings file at path failed with errno err, for the log or the player: "<path>: "
// and the guard's reason when it refuses to replace the file (through its links: a device, a FIFO, a
// file kept as it is), else the system's reason.
std::string tsSettingsSaveFailure(const std::string &path, int err);
