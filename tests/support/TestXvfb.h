// TestXvfb: a virtual X server for tests of windows and dialogs, on a display number it picks itself.
// It is stopped at the end of the scope, and by the system when the test process dies first.
//
//   TestXvfb server;                       // 1024x768x24 unless told otherwise
//   ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
//   server.use();                          // DISPLAY set, GTK told to use X11, no accessibility bus
//   ASSERT_TRUE(server.startWindowManager()); // where frames, placement or the work area matter
#pragma once

#include <sys/types.h>

#include <string>

class TestXvfb
{
public:
  // Starts Xvfb (one screen of the given size and depth, no TCP) and waits until it accepts
  // connections, up to kTestProgramWaitMs.
  explicit TestXvfb(const char *screen = "1024x768x24");
  ~TestXvfb();
  TestXvfb(const TestXvfb &) = delete;
  TestXvfb &operator=(const TestXvfb &) = delete;

  // ":N", or empty when the server did not start.
  const std::string &display() const { return display_; }

  // Points this process (and the programs it starts) at the server: DISPLAY, the X11 back end of
  // GTK, no Wayland display and no accessibility bus.
  void use() const;

  // Starts a window manager (openbox) on the server, which draws frames around windows, places them
  // and sets the work area, as a desktop does; waits until it has taken the screen. False when it did
  // not within kTestProgramWaitMs. It ends before the server, or with stopWindowManager.
  bool startWindowManager();
  void stopWindowManager();

private:
  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};
