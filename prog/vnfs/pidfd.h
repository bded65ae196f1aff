// Process descriptors (pidfds) through the raw system calls.
//
// Debian 12's first glibc 2.36 headers declare pidfd_open() and pidfd_send_signal() without C linkage,
// so a C++ caller asks the linker for mangled names that libc does not export; a later update of the
// header fixes it. Calling the kernel directly builds the same on both.
#pragma once

#include <sys/types.h>

namespace vnfs
{
// Opens a pidfd naming process pid (close-on-exec, as the kernel always makes it). Result: the
// descriptor, or -1 with errno set (ESRCH: no such process).
int pidfd_open(pid_t pid);

// Sends signal sig (0 only checks that the process still exists) to the process behind pidfd.
// Result: 0, or -1 with errno set (ESRCH: it has ended).
int pidfd_send_signal(int pidfd, int sig);
} // namespace vnfs
