/*
 * Builds an overlay mount from two tmpfs layers filled with given files. The namespace call has to
 * come first, in the child, since the mounts are made in whatever namespace the caller has.
 */
#include "support/testMounts.h"

#include "support/testFiles.h"

#include <filesystem>
#include <sched.h>
#include <sys/mount.h>

namespace
{
bool mountTmpfs(const std::string &at)
{
  std::error_code ec;
  // The error code is not looked at: a missing folder makes the mount below fail.
  std::filesystem::create_directories(at, ec);
  return ::mount("none", at.c_str(), "tmpfs", 0, nullptr) == 0;
}

void putFiles(const std::string &folder, const std::map<std::string, std::string> &files)
{
  for (const auto &[name, bytes] : files)
  {
    const std::string path = folder + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    test_files::write_file(path, bytes);
  }
}
} // namespace

bool testPrivateMountNamespace()
{
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool testMountOverlay(const std::string &folder, const std::string &layers,
                      const std::map<std::string, std::string> &lowerFiles,
                      const std::map<std::string, std::string> &upperFiles)
{
  const std::string lower = layers + "/lower", upper = layers + "/upper";
  if (!mountTmpfs(lower) || !mountTmpfs(upper)) return false;
  std::error_code ec;
  std::filesystem::create_directories(upper + "/up", ec);
  // Overlayfs needs its work folder on the same file system as the upper layer, hence both lie in
  // one tmpfs.
  std::filesystem::create_directories(upper + "/work", ec);
  // Both layers are filled before the overlay is mounted, because changing them underneath a
  // mounted overlay has undefined results.
  putFiles(lower, lowerFiles);
  putFiles(upper + "/up", upperFiles);
  const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + "/up,workdir=" + upper + "/work";
  return ::mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) == 0;
}
