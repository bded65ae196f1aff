// The temporary files of killed writes in the agent's folders.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/internal/agentLock.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "vnfs/atomicWrite.h"

#include <string_view>
#include <sys/stat.h>

namespace
{
// Deletes the regular files in folder that are temporaries (vnfs::temp_file_target) of a file whose
// name `ofFile` accepts.
template <class Accept> void remove_temporaries(const std::string &folder, Accept ofFile)
{
  // Listed and deleted through one descriptor of the folder.
  TsHeldFolder held(folder);
  for (const std::string &file : held.listFiles("*.tmp*", false))
  {
    const std::string name = tsSysPathGetFileName(file);
    const std::string_view target = vnfs::temp_file_target(name);
    struct stat st;
    if (target.empty() || !ofFile(target) || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (held.deleteFile(file)) tsLog("Removed temporary file %s", file.c_str());
  }
}
} // namespace

bool tsAgentRemoveTemporaries()
{
  std::string settings, targets;
  if (!tsAgentSettingsPath(settings) || !tsAgentTargetsFolder(targets)) return false;
  agent_support_internal::AgentLock lock;
  if (!lock.acquire()) return false;
  const std::string settingsName = tsSysPathGetFileName(settings);
  remove_temporaries(tsSysPathGetParent(settings),
                     [&](std::string_view name) { return name == settingsName; });
  remove_temporaries(targets,
                     [](std::string_view name) { return name.size() > 4 && name.ends_with(".blk"); });
  return true;
}
