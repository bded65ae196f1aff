/*
 * Runs a test function in a forked child after replacing that child's /dev, and tells device nodes
 * from links to them.
 */
#include "support/privateDev.h"

#include "support/testProcess.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

int testRunWithPrivateDevZero(const std::function<int()> &fn, int timeoutMs)
{
  return testRunInChild(
      [&fn]
      {
        // Order matters: the mounts turn private before the tmpfs covers /dev, or it could
        // propagate to the parent namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0 ||
            ::mknod("/dev/zero", S_IFCHR | 0666, makedev(1, 5)) != 0)
          return kTestNoPrivateDev;
        return fn();
      },
      timeoutMs);
}

bool testIsCharDevice(const char *path)
{
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}
