// The crash-report sender's command: argument pairs in a fixed order, and its start without a shell.
#pragma once

#include "gameLibs/breakpad/binder/binder.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace breakpad::detail
{
// Longest command text, in UTF-16 units with its terminator; pairs that would pass it are left out,
// together with everything after them.
inline constexpr int SENDER_COMMAND_LIMIT = 8192;

struct SenderCommand
{
  // argv[0] is the sender path, then "--<key>", "<value>" pairs, then "--" and the program's arguments.
  std::vector<std::string> argv;
  // The same as one line, each pair as ` --key "value"`, for the log.
  std::string text;
};

SenderCommand build_sender_command(const ProductInfo &product, const BinderConfig &config,
                                   const CrashInfo &crash, const char *dump_id, const char *dump_dir);

// Starts argv[0] with the arguments and the environment of this process, without a shell; the child
// gets only the standard descriptors, an empty signal mask and default signal actions. Nothing waits
// for it. The child's pid, or -1 with the error number in *err.
pid_t spawn_program(const std::vector<std::string> &argv, int *err);
} // namespace breakpad::detail
