// Test helper: makes the creation of chosen library threads fail while in scope, as it fails when
// the process has reached its thread or memory limits.
//
//   TsThreadStartFailures failing([](const std::string &name) { return name == "Doomed"; });
//   pool.add(new Worker("Doomed"));   // start() fails with EAGAIN
//
// Captures do not nest. Header-only (include it where tessor2_base is linked).
#pragma once

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>

#include "tessor2/base/tsThreadStartSeam.h"

class TsThreadStartFailures
{
public:
  // `fails` is asked with each thread's name, on the starting thread.
  explicit TsThreadStartFailures(std::function<bool(const std::string &)> fails)
  {
    {
      std::lock_guard<std::mutex> g(mutex());
      predicate() = std::move(fails);
    }
    ts_internal::set_thread_start_seam(&TsThreadStartFailures::seam);
  }
  ~TsThreadStartFailures()
  {
    ts_internal::set_thread_start_seam(nullptr);
    std::lock_guard<std::mutex> g(mutex());
    predicate() = nullptr;
  }
  TsThreadStartFailures(const TsThreadStartFailures &) = delete;
  TsThreadStartFailures &operator=(const TsThreadStartFailures &) = delete;

private:
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static std::function<bool(const std::string &)> &predicate()
  {
    static std::function<bool(const std::string &)> p;
    return p;
  }
  static int seam(const std::string &name)
  {
    std::lock_guard<std::mutex> g(mutex());
    return predicate() && predicate()(name) ? EAGAIN : 0;
  }
};
