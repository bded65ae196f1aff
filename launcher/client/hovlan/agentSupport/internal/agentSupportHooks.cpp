#include "hovlan/agentSupport/internal/agentSupportHooks.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsSysPath.h"

namespace
{
agent_support_internal::Hooks gHooks;
} // namespace

void agent_support_internal::set_hooks(const Hooks *hooks)
{
  gHooks = hooks ? *hooks : Hooks();
}

std::string agent_support_internal::launcher_path()
{
  return gHooks.launcherPath.empty() ? tsGetExePath() : tsSysPathInit(gHooks.launcherPath);
}

std::string agent_support_internal::launcher_folder()
{
  return tsSysPathGetParent(launcher_path());
}

void agent_support_internal::after_target_written()
{
  if (gHooks.afterTargetWritten) gHooks.afterTargetWritten();
}
