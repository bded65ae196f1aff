#include "hovlan/pageHost/internal/PageRuntimeFolder.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsInstanceLock.h"

#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char PREFIX[] = "page-";

// Removes the folders of processes that no longer run, listed and removed below one descriptor of the
// runtime folder (links are never followed).
void remove_stale(TsHeldFolder &parent)
{
  for (const std::string &folder : parent.listFolders(std::string(PREFIX) + "*", false))
  {
    const std::string name = tsSysPathGetFileName(folder);
    if (name.compare(0, sizeof PREFIX - 1, PREFIX) != 0) continue; // the mask ignores letter case
    char *end = nullptr;
    long pid = strtol(name.c_str() + sizeof PREFIX - 1, &end, 10);
    if (pid <= 0 || *end || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) tsRemoveTree(parent, folder, false);
  }
}
} // namespace

std::unique_ptr<PageRuntimeFolder> PageRuntimeFolder::create(std::string *error)
{
  const std::string parent = vn_runtime_folder();
  if (parent.empty())
  {
    if (error) *error = "No runtime folder for the page's data";
    return nullptr;
  }
  TsHeldFolder held(parent);
  remove_stale(held);
  const std::string path = tsSysPathJoin(parent, PREFIX + std::to_string(getpid()));
  // A folder of an earlier process with the same id is stale too; anything else there goes as itself.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0)
  {
    if (S_ISDIR(st.st_mode))
      tsRemoveTree(held, path, false);
    else
      held.deleteFile(path);
  }
  if (mkdir(path.c_str(), 0700) != 0)
  {
    if (error) *error = "Couldn't create folder " + path + ": " + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PageRuntimeFolder>(new PageRuntimeFolder(path));
}

PageRuntimeFolder::~PageRuntimeFolder()
{
  tsRemoveTree(path_, false);
}
