#include "hovlan/pageHost/internal/PageRuntimeFolder.h"

#include "tessor2/base/tsInstanceLock.h"

#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsSysPath.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char PREFIX[] = "page-";

// Removes the folders of processes that no longer run.
void remove_stale(const std::string &parent)
{
  DIR *d = opendir(parent.c_str());
  if (!d) return;
  while (dirent *e = readdir(d))
  {
    if (strncmp(e->d_name, PREFIX, sizeof PREFIX - 1) != 0) continue;
    char *end = nullptr;
    long pid = strtol(e->d_name + sizeof PREFIX - 1, &end, 10);
    if (pid <= 0 || *end || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) tsRemoveTree(tsSysPathJoin(parent, e->d_name), false);
  }
  closedir(d);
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
  remove_stale(parent);
  const std::string path = tsSysPathJoin(parent, PREFIX + std::to_string(getpid()));
  // A folder of an earlier process with the same id is stale too.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) tsRemoveTree(path, false);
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
