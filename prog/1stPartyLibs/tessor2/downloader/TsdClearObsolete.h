// TsdClearObsolete: the per-project thread "Clear .obsolete", which empties the game folder's
// ".obsolete" sub-folder (files moved aside while they were busy) in the background once the project
// is opened.
//
//   TsdClearObsolete cleaner(folder);
//   cleaner.start();
//   ...                      // destroying it stops the removal early and waits for the thread
#pragma once

#include "tessor2/base/tsThread.h"

#include <string>

class TsdClearObsolete final : public TsBetterThread
{
public:
  explicit TsdClearObsolete(std::string folder);
  // Stops the removal at the next file and waits for the thread.
  ~TsdClearObsolete() override;

protected:
  // tsdRemoveObsolete on the folder, ending early when the stop event is set.
  void run() override;

private:
  const std::string folder_;
};
