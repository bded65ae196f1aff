// PageHost: the launcher's window, an HTML page whose script drives the launcher through native
// functions, and the host's side of that exchange.
//
//   PageHostConfig config;
//   config.debugOutput = [](PageDebugSubsystem s, PageDebugSeverity v, const std::string &text) {...};
//   std::unique_ptr<PageHost> host = create_page_host(config, &error);
//   host->registerNative("log", 1, [](const ScriptArgs &a) { logdbg("%s", a[0].toString()); return true; });
//   host->load("this://app/main.htm");
//   host->show(false);
//   int code = host->run();
//
// The page calls a native as `view.<name>(args...)`; the call reaches the handler registered under
// that name and argument count, synchronously, on the UI thread, and its result is the call's value.
// Function values the page passes arrive as ScriptValue functions (handles); the launcher calls them
// later, from any thread, with invoke(). Natives and the host's own services exist only in pages of
// the built-in archive ("this://app/") and of the launcher's scapp.zip, never in other pages.
//
// Values travel between the page's process and the launcher over a D-Bus channel, which carries a
// value nested about 20 maps or 30 arrays deep and 8 MiB of one call's values: a part beyond that
// arrives as undefined (or, past the size or the 10,000 values of one call, is left out), with a log
// line; the call goes on and the channel stays.
//
// When the page's process dies, or its channel closes under it, the host logs it and loads the
// bootstrap page again; the new document gets its natives over a new connection, and functions of
// the earlier page name nothing any more. A web process that dies before its page reports in is
// started again only a few times (PageHostConfig::unusableExtension). When the window goes (closed,
// or the host ends) while its web process has not reported in, that process is ended with it: one
// stuck in loading the extension would otherwise outlive the launcher.
//
// The window host (create_page_host) runs GTK and WebKit on the thread that made it, the UI thread;
// HeadlessPageHost (HeadlessPageHost.h) is the stand-in for unit tests of the launcher.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using ScriptArgs = std::vector<ScriptValue>;

// A native function: gets exactly the registered number of arguments, runs on the UI thread and
// returns the call's value (undefined when it has none to give).
using NativeHandler = std::function<ScriptValue(const ScriptArgs &args)>;

class PageHost
{
public:
  virtual ~PageHost() = default;

  // Publishes a native to the page under name, for calls with exactly argc arguments; a later
  // registration of the same name replaces the earlier one. A call with another name, or with
  // another number of arguments, runs nothing and gives undefined, without a log line. UI thread.
  virtual void registerNative(std::string name, int argc, NativeHandler handler) = 0;

  // Calls a page function with the arguments, asynchronously: from any thread, through one FIFO, so
  // the calls of one thread reach the page in the order they were made. A call made while the page
  // waits in a native call runs before that native call returns to the page. A call of a function
  // of an earlier page (the page was reloaded or replaced), of a released function, or of a value
  // that is not a function is dropped silently. Never waits for the page.
  virtual void invoke(const ScriptValue &function, ScriptArgs args) = 0;

  // Lets the page drop the function (later invokes of it are dropped). Any thread, in order with
  // invoke().
  virtual void release(const ScriptValue &function) = 0;

  // Loads a page: "this://app/<item>" from the built-in archive, "file://<path>.zip#<entry>" from a
  // zip archive (split at the last '#', percent-decoded), any other "file://" path, or an http(s)
  // address. True when the target exists (the archive holds the entry, the file is there; an http
  // address is taken as it stands) and its load has started. UI thread.
  virtual bool load(const std::string &url) = 0;

  // Shows the window, iconified from the start when minimized is set. UI thread.
  virtual void show(bool minimized) = 0;

  // Restores the window from the task bar and brings it to the front; startupId is the activation
  // token of the desktop (empty when none came). UI thread.
  virtual void present(const std::string &startupId) = 0;

  // Runs the UI loop until the window is closed (result 0) or quit() is called (its code). UI thread.
  virtual int run() = 0;

  // Ends the UI loop with the code once the current call has returned. UI thread.
  virtual void quit(int code) = 0;
};

// Subsystem and severity numbers of the page's debug output (console messages, failed loads).
enum class PageDebugSubsystem
{
  Dom = 0,    // the document, its resources and the network
  Script = 3, // the page script and its console
};
enum class PageDebugSeverity
{
  Info = 0,
  Warning = 1,
  Error = 2,
};

// Receives the page's debug output, one message per call, on the UI thread.
using PageDebugOutput =
    std::function<void(PageDebugSubsystem subsystem, PageDebugSeverity severity, const std::string &text)>;

// The environment of a program the host starts ("NAME=value" entries).
using EnvironmentProvider = std::function<std::vector<std::string>()>;

struct PageHostConfig
{
  // The launcher's folder: its scapp.zip is the app page set, tresk beside it is the self-updater,
  // and the marker files lie there. Empty: the executable's folder.
  std::string programFolder;
  // The folder holding the web-process extension (libvnpageext.so) and nothing else. Empty: the
  // folder "pageext" beside the executable; no other place is ever tried.
  std::string extensionFolder;
  // Told the extension's path and why it cannot serve: when it is missing or cannot be read as a
  // regular file, the host is then not made (the error says why too); or later, while the loop runs,
  // when the extension does not come up in the page's web process: the process cannot load it (the
  // page shows without it), dies before a page of it reports in (started at most three times in a
  // row), or no page reports in within extensionStartLimitMs. The host then hides its window, starts
  // no web process any more and leaves the rest (the loop goes on until quit) to the one told. Empty:
  // nobody is told beyond the error and the log.
  std::function<void(const std::string &path, const std::string &why)> unusableExtension;
  // How long a page's web process may take to load the extension and report in, counted from the
  // first load and from each end of a web process. A minute: a loaded machine (a login starting many
  // programs, a background launcher beside them) may take tens of seconds to start a web process, and
  // one that is merely slow must not be taken for a damaged installation. The launcher's watchdog
  // does not count until the page has first pinged it.
  int extensionStartLimitMs = 60000;
  // Told each time a page of the window's web process reports in over the channel: the extension is
  // up in that process, and the page's natives reach the host from then on. UI thread. Empty: nobody
  // is told.
  std::function<void()> pageReportedIn;
  // The environment of the self-updater. Empty: this process's environment.
  EnvironmentProvider childEnvironment;
  // Where the page's debug output goes. Empty: nowhere.
  PageDebugOutput debugOutput;
};

// Makes the launcher window (hidden until show()) with its web view and host services on the
// calling thread, which becomes the UI thread; GTK is initialised first when no one has done it
// (with the process locale left alone). Null, with the reason in error, when there is no display, the
// web-process extension is missing or unreadable, or the window or its page channel cannot be made.
std::unique_ptr<PageHost> create_page_host(const PageHostConfig &config, std::string *error);

// The file name of the web-process extension.
inline constexpr const char *PAGE_EXTENSION_FILE = "libvnpageext.so";
