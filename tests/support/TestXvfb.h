// TestXvfb: a virtual X server for tests of windows and dialogs, on a display number it picks itself.
// It is stopped at the end of the scope, and ends by itself once its last client is gone should the test
// die first.
//
//   TestXvfb server;
//   ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
//   setenv("DISPLAY", server.display().c_str(), 1);
#pragma once

#include <sys/types.h>

#include <string>

class TestXvfb
{
public:
  // Starts Xvfb (one 1024x768 screen, no TCP) and waits until it accepts connections.
  TestXvfb();
  ~TestXvfb();
  TestXvfb(const TestXvfb &) = delete;
  TestXvfb &operator=(const TestXvfb &) = delete;

  // ":N", or empty when the server did not start.
  const std::string &display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};
