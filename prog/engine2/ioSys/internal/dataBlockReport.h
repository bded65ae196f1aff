// Error reporting helpers shared by the DataBlock sources.
#pragma once

#include "engine2/kernel/debug.h"

// A DataBlock error: a fatal error when `fatal_switch` is on, else an error-level log line that carries
// the source position of the check.
#define DATABLOCK_REPORT(fatal_switch, ...)                                                                  \
  do                                                                                                         \
  {                                                                                                          \
    if (fatal_switch)                                                                                        \
      fatal(__VA_ARGS__);                                                                                    \
    else                                                                                                     \
    {                                                                                                        \
      set_log_context(__FILE__, __LINE__);                                                                   \
      logerr(__VA_ARGS__);                                                                                   \
    }                                                                                                        \
  } while (0)

// An error-level log line with the source position of the check.
#define DATABLOCK_LOGERR(...)                                                                                \
  do                                                                                                         \
  {                                                                                                          \
    set_log_context(__FILE__, __LINE__);                                                                     \
    logerr(__VA_ARGS__);                                                                                     \
  } while (0)

// An assertion whose reported expression text is given explicitly (for texts that name members the
// check reaches through accessors).
#ifndef VN_NO_ASSERT
#define DATABLOCK_ASSERT_TEXT(cond, text, ...)                                                               \
  do                                                                                                         \
  {                                                                                                          \
    if (!(cond) &&                                                                                           \
        ::engine_log_detail::assert_failed(false, __FILE__, __LINE__, __func__, text, __VA_ARGS__))          \
      ::engine_debug_break();                                                                                \
  } while (0)
#else
#define DATABLOCK_ASSERT_TEXT(cond, text, ...) ((void)0)
#endif

// Writes to DataBlock::emptyBlock are refused in every build (the assertion only exists where assertions
// are compiled in): the shared read-only stand-in must never change.
#define DATABLOCK_REFUSE_EMPTY_BLOCK(...)                                                                    \
  do                                                                                                         \
  {                                                                                                          \
    if (this == &emptyBlock)                                                                                 \
    {                                                                                                        \
      G_ASSERT(this != &emptyBlock);                                                                         \
      return __VA_ARGS__;                                                                                    \
    }                                                                                                        \
  } while (0)
