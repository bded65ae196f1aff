#include "engine2/kernel/debugger.h"

#include "engine2/kernel/debug.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

bool is_debugger_present()
{
  // Read with plain system calls: this runs on the fatal path, possibly with an exhausted heap.
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  const char *p = strstr(buf, "TracerPid:");
  return p && atoi(p + 10) != 0;
}

void engine_debug_break()
{
  if (is_debugger_present()) raise(SIGTRAP);
}
