// The dump of a crash filter's own: the calling thread, captured from its signal handler's context.
#include "gameLibs/breakpad/binder/binder.h"
#include "gameLibs/breakpad/binder/internal/minidumpWriter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace breakpad
{
bool write_signal_dump(const char *path, int signo, const siginfo_t *info, const void *ucontext)
{
  using namespace detail;
  if (!path || !*path || !ucontext) return false;
  // The stack copy is too big for a signal stack and must not come from a heap that may be broken.
  void *stack = mmap(nullptr, STACK_COPY_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return false;
  static ThreadSnapshot snapshot; // a crash filter runs once
  snapshot.stack = static_cast<uint8_t *>(stack);
  const pid_t tid = pid_t(syscall(SYS_gettid));
  capture_thread(snapshot, static_cast<const ucontext_t *>(ucontext), tid);

  DumpContent content;
  content.threads[0] = &snapshot;
  content.threadCount = 1;
  content.exceptionTid = tid;
  content.signo = signo;
  content.code = info ? info->si_code : 0;
  content.faultAddress = info ? uint64_t(info->si_addr) : 0;

  bool written = false;
  // The dump goes into a regular file at the path itself: a link there is not followed, and a device,
  // FIFO or socket is not written (O_NONBLOCK: a FIFO without a reader fails the open at once).
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
  {
    close(fd);
    fd = -1;
  }
  if (fd >= 0)
  {
    written = write_minidump(fd, content);
    written = close(fd) == 0 && written;
  }
  munmap(stack, STACK_COPY_BYTES);
  return written;
}
} // namespace breakpad
