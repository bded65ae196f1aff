// Starting programs without a shell.
//
//   char *argv[] = {(char *)"/opt/vornak/hovlan", (char *)"-dontrunpravel", nullptr};
//   pid_t pid;
//   if (int err = os_spawn_process(argv[0], argv, nullptr, "/opt/vornak", false, pid)) ...
#pragma once

#include <sys/types.h>

#include <functional>

// Starts the program file with the argument vector argv (null-terminated, argv[0] included) and the
// environment envp (null: this process's). With searchPath a file name without '/' is looked up on PATH.
// The new process runs in the folder cwd (null or empty: this process's), with no signal blocked and every
// signal at its default action, and inherits no descriptor beyond the standard streams 0-2; with
// newSession it leads a session of its own (no controlling terminal, outside this process's group).
// An open descriptor handFd (not -1) is handed down as descriptor kSpawnHandedFd of the new process (not
// close-on-exec there), sharing its open file (and a lock on it) with this process's descriptor.
// Returns 0 and the process id, or the error number (the program is not started then).
int os_spawn_process(const char *file, char *const argv[], char *const envp[], const char *cwd,
                     bool searchPath, pid_t &pid, bool newSession = false, int handFd = -1);

// The descriptor number a handed descriptor gets in the started program.
inline constexpr int kSpawnHandedFd = 3;

// Reaps the started process when it ends, on a thread of its own, and returns at once: a program left
// running (an opener, a detached agent) never stays a zombie of this process, however long it runs.
// onEnd, when given, is then called on that thread with the process's wait status; the thread touches
// nothing else, so whatever onEnd reaches must outlive the process or be shared with it.
void os_reap_process_later(pid_t pid, std::function<void(int status)> onEnd = {});
