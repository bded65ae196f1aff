// The jobs of the self-updater.
#include "pravel/pravelJob.h"
#include "pravel/updatingJob.h"

namespace pravel
{
std::unique_ptr<Job> make_job(bool postInstall)
{
  if (postInstall)
    return std::make_unique<PostInstallJob>("Post install job", PRAVEL_JOB_POST_INSTALL_RUNNING);
  return std::make_unique<UpdatingJob>("Pravel updating job", PRAVEL_JOB_RUNNING);
}
} // namespace pravel
