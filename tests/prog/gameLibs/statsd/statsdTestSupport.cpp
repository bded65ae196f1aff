/*
 * Turns log calls and failed assertions into strings that tests can compare. The recorder puts its
 * hook into engine_assertion_hook and restores the previous one when destroyed, so nested
 * recorders must end in reverse order.
 */
#include "statsdTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

void RecordingLogger::add(const char *kind, const char *fmt, va_list args)
{
  // Longer messages are cut to 2047 characters.
  char buf[2048];
  vsnprintf(buf, sizeof(buf), fmt, args);
  messages.push_back(std::string(kind) + buf);
}

namespace
{
bool record_assert(bool, const char *, int, const char *, const char *expr, const char *fmt,
                   const TalunSafeArg *args, int count)
{
  std::string report = expr;
  if (fmt)
  {
    char buf[1024];
    TalunSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
    report += std::string(": ") + buf;
  }
  AssertRecorder::reports().push_back(report);
  return false;
}
} // namespace

AssertRecorder::AssertRecorder() : prev_(engine_assertion_hook)
{
  // The list is static and outlives each recorder, so old reports are dropped here.
  reports().clear();
  engine_assertion_hook = &record_assert;
}

AssertRecorder::~AssertRecorder()
{
  engine_assertion_hook = prev_;
}

std::vector<std::string> &AssertRecorder::reports()
{
  static std::vector<std::string> r;
  return r;
}
