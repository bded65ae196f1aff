// Test doubles of the statsd tests: a recording logger and an assertion recorder (the loopback UDP
// receiver is support/net/UdpReceiver.h).
#pragma once

#include "gameLibs/statsd/statsd.h"

#include "engine2/kernel/debug.h"
#include "support/net/UdpReceiver.h"

#include <optional>
#include <string>
#include <vector>

// statsd::ILogger that keeps every message as "E: text" or "I: text".
class RecordingLogger final : public statsd::ILogger
{
public:
  void error(const char *fmt, va_list args) override { add("E: ", fmt, args); }
  void info(const char *fmt, va_list args) override { add("I: ", fmt, args); }
  std::vector<std::string> messages;

private:
  void add(const char *kind, const char *fmt, va_list args);
};

// Installs an assertion hook that records the failed expressions and messages and lets the caller go on.
class AssertRecorder
{
public:
  AssertRecorder();
  ~AssertRecorder();
  // "expression" or "expression: message" per failed assertion.
  static std::vector<std::string> &reports();

private:
  engine_assert_fn prev_;
};
