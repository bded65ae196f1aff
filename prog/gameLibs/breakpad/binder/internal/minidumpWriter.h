// Writes a minidump file of this process from captured threads: system information, the exception (when
// a signal caused the dump), the threads with their contexts and stacks, the loaded modules with their
// build ids, the memory list, the memory map and the process status, and optionally all readable memory.
#pragma once

#include "gameLibs/breakpad/binder/internal/minidumpFormat.h"
#include "gameLibs/breakpad/binder/internal/threadSnapshot.h"

namespace breakpad::detail
{
// Assertion information of a dump requested for a fatal error (UTF-16, zero-padded, possibly full).
struct AssertionText
{
  char16_t expression[minidump::ASSERTION_TEXT_UNITS] = {};
  char16_t function[minidump::ASSERTION_TEXT_UNITS] = {};
  char16_t file[minidump::ASSERTION_TEXT_UNITS] = {};
  uint32_t line = 0;
  uint32_t type = 0;
};

struct DumpContent
{
  static constexpr int MAX_THREADS = 2;
  const ThreadSnapshot *threads[MAX_THREADS] = {};
  int threadCount = 0;
  // The thread that raised the signal, its number (0: no exception stream), code and fault address.
  pid_t exceptionTid = 0;
  int signo = 0;
  int code = 0;
  uint64_t faultAddress = 0;
  const AssertionText *assertion = nullptr;
  // Adds every readable region of the process (regions above 1 GiB are left out).
  bool fullMemory = false;
};

// Writes the dump to the open file descriptor (from its current start). The threads must not run while
// the dump is written. False when a write fails.
bool write_minidump(int fd, const DumpContent &content);
} // namespace breakpad::detail
