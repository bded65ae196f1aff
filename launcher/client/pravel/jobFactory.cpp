// The jobs of the self-updater. The update job and the post-install job are created here once they are
// part of the build; until then no job runs and the program ends with "nothing to do".
#include "pravel/pravelJob.h"

#include "tessor2/base/tsLog.h"

namespace pravel
{
std::unique_ptr<Job> make_job(bool postInstall)
{
  tsLog("%s is not part of this build", postInstall ? "Post install job" : "Pravel updating job");
  return nullptr;
}
} // namespace pravel
