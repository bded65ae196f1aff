// The fixture of the window tests: one virtual X server for the program, a launcher folder in a
// temporary folder, the window host over it with the natives every test page uses ("report"), and
// a loop runner with a time limit.
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include "support/TestTempDir.h"
#include "support/scriptValuePrint.h"
#include "support/testWait.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The web processes this process started.
std::vector<pid_t> web_processes();

// The host's window (the mapped top-level one); null when there is none.
GtkWindow *window();
// Its title ("" without a window).
std::string title();
// The window's frame on the screen.
GdkRectangle windowFrame();
// True when what the screen shows of the window has more than one colour: the page has drawn.
bool windowDrawn();
// True when what the screen shows of the window has a pixel of that colour (0xRRGGBB): a part of the
// page drawn in a colour of its own is on the screen.
bool windowShows(uint32_t rgb);
// What the screen shows at that point of the window's content (the page view), as 0xRRGGBB; none
// without a window.
std::optional<uint32_t> contentPixel(int x, int y);
// The path of the screenshot of that name: <build folder>/<name>.png.
std::string screenshotPath(const std::string &name);
// Saves what the screen shows of the window as screenshotPath(name).
void screenshot(const std::string &name);

class FakeOpener;

class PageHostWindowTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Makes the window host for programFolder_ (unless the config names another) with the build's page
  // extension (unless the config names another folder), capturing the debug output, with the native
  // "report" that records its argument in reports_.
  PageHost &makeHost(PageHostConfig config = {});

  // Registers "echo", which gives back its argument and records it in echoed_.
  void serveEcho();

  // Registers getResourcesFolder, the bootstrap page's only native, answering folder + "/"; the
  // calls are counted in resourcesAsked_.
  void serveResourcesFolder(const std::string &folder);

  // Packs the test pages (tests/e2e/pageHost/pages) as scapp.zip into the folder.
  void packTestPages(const std::string &folder);
  // "file://<programFolder_>/scapp.zip#<page>".
  std::string pageUrl(const std::string &page) const;

  // Runs the UI loop until `until` holds (checked every 20 ms) or timeoutMs passes; true when it held.
  // The default bound is a program's start: what a test waits for is often a page's first report or
  // paint, which comes after the web process has started.
  bool runUntil(const std::function<bool()> &until, int timeoutMs = kTestProgramWaitMs);
  // Runs the UI loop for that long.
  void runFor(int ms);
  // Clicks with the real pointer (xdotool) at that fraction of the window's width and height, running
  // the UI loop meanwhile; false when xdotool failed.
  bool click(double fx, double fy);
  // Gives the window the keyboard focus and types the keys (xdotool names: "Tab", "shift+Tab",
  // "space") as a person at the keyboard would, running the UI loop meanwhile; false when xdotool
  // failed.
  bool pressKeys(const std::vector<std::string> &keys);
  // Runs the UI loop until the browser's stand-in has run, and gives its arguments ("" when it did
  // not run in time).
  std::string openerArgs(FakeOpener &opener);
  // Runs xdotool with the arguments, running the UI loop until it has ended; whether it succeeded.
  bool runXdotool(const std::vector<std::string> &args);

  TestTempDir temp_;
  std::string programFolder_;
  std::unique_ptr<PageHost> host_;
  std::vector<ScriptValue> reports_;
  std::vector<ScriptValue> echoed_;
  int resourcesAsked_ = 0;
  // The debug output as the launcher logs it: "[sciter]<subsystem> <severity> <text>".
  std::vector<std::string> debugLines_;
};
