// WebPageHost: the launcher window, a GtkWindow holding a WebKitWebView, and everything the page
// host does with it (see PageHost.h). UI thread only, except invoke() and release().
#pragma once

#include "hovlan/pageHost/PageHost.h"
#include "hovlan/pageHost/internal/ExtensionWatch.h"
#include "hovlan/pageHost/internal/NativeTable.h"
#include "hovlan/pageHost/internal/PageChannel.h"
#include "hovlan/pageHost/internal/PageResources.h"
#include "hovlan/pageHost/internal/PageRuntimeFolder.h"
#include "hovlan/pageHost/internal/hostServices.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

// The folder of the web-process extension when none is configured: "pageext" beside the executable,
// in an installed launcher folder and in the build alike.
std::string default_page_extension_folder();

class WebPageHost final : public PageHost
{
public:
  static std::unique_ptr<WebPageHost> create(const PageHostConfig &config, std::string *error);
  ~WebPageHost() override;

  void registerNative(std::string name, int argc, NativeHandler handler) override;
  void invoke(const ScriptValue &function, ScriptArgs args) override;
  void release(const ScriptValue &function) override;
  bool load(const std::string &url) override;
  void show(bool minimized) override;
  void present(const std::string &startupId) override;
  int run() override;
  void quit(int code) override;

private:
  explicit WebPageHost(const PageHostConfig &config);
  bool build(std::string *error);
  void registerServices();
  void debugOutput(PageDebugSubsystem subsystem, PageDebugSeverity severity, const std::string &text) const;
  // Opens a web address in the user's browser; other schemes are refused with a log line.
  void openExternally(const std::string &uri) const;
  void logRefusal(const std::string &uri) const;
  // Loads the bootstrap page again, from the loop (a new document gets a new page generation).
  void scheduleReload();
  // The extension did not come up in the page's web process: the window goes, nothing is loaded any
  // more, and the one configured is told.
  void extensionFailed(const std::string &why);
  // The window goes (closed, or the host ends): the view's signals are let go, and a web process whose
  // page has not reported in is ended (killed) rather than left to outlive the launcher.
  void endUnreportedWebProcess();
  // Whether the player has the window open: shown, neither iconified nor withdrawn.
  bool windowOpen() const;
  // Makes the function the page's window watch: called at once with windowOpen() and again with each
  // change of it.
  void watchWindow(const ScriptValue &function);

  static void onInitializeExtensions(WebKitWebContext *context, gpointer self);
  static void onSchemeRequest(WebKitURISchemeRequest *request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView *view, WebKitPolicyDecision *decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget *onCreate(WebKitWebView *view, WebKitNavigationAction *action, gpointer self);
  static void onProcessTerminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason,
                                  gpointer self);
  static void onTitle(GObject *view, GParamSpec *spec, gpointer self);
  static void onLoadFailed(WebKitWebView *view, WebKitLoadEvent event, gchar *uri, GError *error,
                           gpointer self);
  static void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer self);
  static void onDestroy(GtkWidget *window, gpointer self);
  static gboolean onWindowState(GtkWidget *window, GdkEventWindowState *event, gpointer self);
  static gboolean onQuitIdle(gpointer self);
  static gboolean onReloadIdle(gpointer self);

  PageHostConfig config_;
  NativeTable natives_;
  std::unique_ptr<PageRuntimeFolder> folder_;
  std::unique_ptr<PageChannel> channel_;
  std::unique_ptr<PageResources> resources_;
  std::unique_ptr<MarkerWatcher> markers_;
  std::unique_ptr<ExtensionWatch> extensionWatch_;
  std::string extensionPath_;
  WebKitWebContext *context_ = nullptr;
  GtkWidget *window_ = nullptr;
  WebKitWebView *view_ = nullptr;
  bool running_ = false;
  bool quitRequested_ = false;
  int exitCode_ = 0;
  guint quitSource_ = 0;
  guint reloadSource_ = 0;
  ScriptValue windowWatch_; // the page's window watch (watchWindow); undefined when none
  bool shownOpen_ = false;  // the state the window watch last got
};
