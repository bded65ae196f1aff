/*
 * Saves settings trees as text and remembers how the latest attempt ended; failed writes and
 * refusals both go through refuse_save.
 */
#include "hovlan/launcher/blkFileSave.h"

#include "engine2/ioSys/blkSaveFile.h"
#include "engine2/kernel/debug.h"

#include <optional>

namespace app
{
namespace
{
std::optional<SaveFailure> last_failure; // UI thread
} // namespace

bool save_blk_file(const DataBlock &blk, const std::string &path)
{
  BlkSaveError why;
  if (blk_save_text_file(blk, path.c_str(), &why))
  {
    last_failure.reset();
    return true;
  }
  // The writer's error may name its own file; path stands in when it names none.
  refuse_save(why.file.empty() ? path : why.file, why.reason);
  return false;
}

void refuse_save(const std::string &path, const std::string &reason)
{
  logdbg("Warning: failed to save blk to file %s: %s", path.c_str(), reason.c_str());
  last_failure = SaveFailure{path, reason};
}

const SaveFailure *last_save_failure()
{
  // Points into last_failure, so the next save or refusal changes or ends what the caller holds.
  return last_failure ? &*last_failure : nullptr;
}
} // namespace app
