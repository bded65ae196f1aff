// ExtensionWatch: whether the web-process extension comes up in the page's web process. The extension
// file may be there and readable and still be of no use (empty, cut short, not a module, a module that
// never reports in): WebKit then logs a warning and shows the page without the natives, or its web
// process dies while loading it, which the host answers by starting it again, and again. The watch
// gives that a bound: from the first load, and again from each end of a web process, until a page of
// a web process reports in over the channel.
//
//   ExtensionWatch watch(limitMs, [](const std::string &why) { ... });   // told once, at most
//   watch.arm();                         // the first page is loaded
//   watch.reportedIn();                  // PageStarted came over the channel
//   if (watch.processEnded()) reload();  // the web process died: start it again?
//
// UI thread only (the time limit runs in the thread's GLib main context).
#pragma once

#include <glib.h>

#include <functional>
#include <string>

class ExtensionWatch
{
public:
  // The web processes started for one wait: the first and two more after it died.
  static constexpr int MAX_STARTS = 3;

  // failed gets why the extension did not come up, once; the watch is over then.
  ExtensionWatch(int limitMs, std::function<void(const std::string &why)> failed);
  ~ExtensionWatch();
  ExtensionWatch(const ExtensionWatch &) = delete;
  ExtensionWatch &operator=(const ExtensionWatch &) = delete;

  // A web process is about to start for the page: the wait begins unless it runs already (the time
  // limit counts from its beginning, not from each start).
  void arm();
  // A page reported in over the channel: the extension is up, the wait ends.
  void reportedIn();
  // Whether a web process that ends now is started again: always once a page of it has reported in
  // (a new wait begins then), else up to MAX_STARTS starts in the wait.
  bool restartAllowed() const;
  // The page's web process ended. Before a page of it reported in this counts as a failed start; at the
  // MAX_STARTS-th the extension has failed. True when the web process should be started again
  // (restartAllowed).
  bool processEnded();
  // A page that runs the natives from its script finished loading in its web process. While waiting,
  // the process has shown it without the extension (a page reports in before its scripts run, so
  // before its load can finish): failed.
  void pageLoaded();

  bool waiting() const { return waiting_; }
  bool failed() const { return failed_; }

private:
  void fail(const std::string &why);
  void stopTimer();
  static gboolean onLimit(gpointer self);

  int limitMs_;
  std::function<void(const std::string &why)> failedCallback_;
  bool waiting_ = false;
  bool failed_ = false;
  int starts_ = 0;  // web processes started in this wait
  guint timer_ = 0; // the time limit's source; 0 when none runs
};
