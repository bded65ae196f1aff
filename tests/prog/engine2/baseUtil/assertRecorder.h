// Test helper: an assertion hook that records failed checks instead of ending the process.
#pragma once

#include "engine2/kernel/fatalSeam.h"
#include <string>
#include <vector>

struct AssertRecorder
{
  struct Failure
  {
    std::string file, func, expr;
    int line;
  };
  static inline std::vector<Failure> failures;
  engine_assert_fn saved;

  AssertRecorder() : saved(engine_assertion_hook)
  {
    failures.clear();
    engine_assertion_hook = [](bool, const char *file, int line, const char *func, const char *expr,
                               const char *, const TalunSafeArg *, int)
    {
      failures.push_back({file, func, expr, line});
      return false;
    };
  }
  ~AssertRecorder() { engine_assertion_hook = saved; }
};
