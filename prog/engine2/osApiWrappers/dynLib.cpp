#include "engine2/osApiWrappers/dynLib.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace
{
// Folder of the running executable with a trailing '/', or empty when it cannot be read.
std::string exe_folder()
{
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  path[n] = 0;
  const char *slash = strrchr(path, '/');
  return slash ? std::string(path, size_t(slash + 1 - path)) : std::string();
}
} // namespace

void *os_load_library(const char *name)
{
  if (!name || !*name) return nullptr;
  if (strchr(name, '/')) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  // A bare name is taken from beside the executable only, never from the library search path, so a
  // library of the same name elsewhere on the system is not picked up.
  std::string folder = exe_folder();
  if (folder.empty()) return nullptr;
  return dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *os_get_proc_address(void *module, const char *name)
{
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

bool os_free_library(void *module)
{
  return module && dlclose(module) == 0;
}
