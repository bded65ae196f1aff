#include "hovlan/pageHost/internal/WebPageHost.h"

#include "hovlan/pageHost/internal/pageWire.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/guiThread.h"
#include "engine2/osApiWrappers/shellExecute.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsSysPath.h"

#include <cmath>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char *const BOOTSTRAP_PAGE = "this://app/main.htm";
const char *const WINDOW_ICON = "images/vornak-logo.png";

// A whole number of a page value (integers, and floats rounded), or none.
std::optional<int> page_int(const ScriptValue &v)
{
  if (std::optional<int32_t> i = v.intData()) return *i;
  if (std::optional<double> d = v.floatData())
    if (std::isfinite(*d) && std::fabs(*d) < 1e9) return int(std::lround(*d));
  return std::nullopt;
}

bool starts_with(const std::string &s, const char *prefix)
{
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// Why the file cannot serve as the web process's extension: "" when it is a regular file this
// process can open for reading. A FIFO or a folder in its place would stall or fail the web process
// instead (its loader would wait for a writer, or find no module).
std::string unusable_extension(const std::string &path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? "" : "not a regular file";
}
} // namespace

std::string default_page_extension_folder()
{
  return tsSysPathJoin(tsSysPathGetParent(tsGetExePath()), "pageext");
}

std::unique_ptr<PageHost> create_page_host(const PageHostConfig &config, std::string *error)
{
  return WebPageHost::create(config, error);
}

WebPageHost::WebPageHost(const PageHostConfig &config) : config_(config) {}

std::unique_ptr<WebPageHost> WebPageHost::create(const PageHostConfig &config, std::string *error)
{
  switch (os_gui_start_here())
  {
  case GuiStart::Ready: break;
  case GuiStart::NoDisplay:
    if (error) *error = "Couldn't open the display";
    return nullptr;
  case GuiStart::OtherThread:
    if (error) *error = "GTK runs on another thread";
    return nullptr;
  }
  std::unique_ptr<WebPageHost> host(new WebPageHost(config));
  if (!host->build(error)) return nullptr;
  return host;
}

bool WebPageHost::build(std::string *error)
{
  if (config_.programFolder.empty()) config_.programFolder = tsSysPathGetParent(tsGetExePath());
  if (config_.extensionFolder.empty()) config_.extensionFolder = default_page_extension_folder();
  extensionPath_ = tsSysPathJoin(config_.extensionFolder, PAGE_EXTENSION_FILE);
  const std::string unusable = unusable_extension(extensionPath_);
  if (!unusable.empty())
  {
    const std::string why = "missing or unreadable (" + unusable + ")";
    if (error) *error = "The page extension " + extensionPath_ + " is " + why;
    if (config_.unusableExtension) config_.unusableExtension(extensionPath_, why);
    return false;
  }
  extensionWatch_ = std::make_unique<ExtensionWatch>(
      config_.extensionStartLimitMs, [this](const std::string &why) { extensionFailed(why); });

  PageChannel::Handlers handlers;
  handlers.call = [this](const std::string &name, const ScriptArgs &args)
  { return natives_.call(name, args); };
  handlers.console = [this](unsigned source, unsigned level, const std::string &text)
  {
    // Script and console messages count as the script's, everything else as the document's.
    PageDebugSubsystem subsystem =
        source == page_wire::CONSOLE_SOURCE_JAVASCRIPT || source == page_wire::CONSOLE_SOURCE_CONSOLE_API
            ? PageDebugSubsystem::Script
            : PageDebugSubsystem::Dom;
    PageDebugSeverity severity = level == page_wire::CONSOLE_LEVEL_WARNING ? PageDebugSeverity::Warning
                                 : level == page_wire::CONSOLE_LEVEL_ERROR ? PageDebugSeverity::Error
                                                                           : PageDebugSeverity::Info;
    debugOutput(subsystem, severity, text);
  };
  handlers.lost = [this](const std::string &reason)
  {
    // Once the window is closed, its page's process goes and its channel with it.
    if (!view_) return;
    // Its page would stay cut off from the launcher for good: it starts again on a new connection.
    logerr("The page's channel closed (%s); reloading %s", reason.c_str(), BOOTSTRAP_PAGE);
    scheduleReload();
  };
  handlers.refused = [this](const std::string &address) { logRefusal(address); };
  handlers.started = [this]
  {
    extensionWatch_->reportedIn();
    if (config_.pageReportedIn) config_.pageReportedIn();
  };
  folder_ = PageRuntimeFolder::create(error);
  if (!folder_) return false;
  channel_ = PageChannel::create(std::move(handlers), folder_->path(), error);
  if (!channel_) return false;
  resources_ = std::make_unique<PageResources>(tsSysPathJoin(config_.programFolder, "scapp.zip"));
  markers_ = std::make_unique<MarkerWatcher>(config_.programFolder, *this);

  // Nothing the pages store outlives the process: the data lives in the host's folder. (WebKit's
  // ephemeral sessions would keep it in memory, but they also withhold the page's console messages.)
  WebKitWebsiteDataManager *data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (folder_->path() + "/data").c_str(),
      "base-cache-directory", (folder_->path() + "/cache").c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_web_extensions_directory(context_, config_.extensionFolder.c_str());
  g_signal_connect(context_, "initialize-web-extensions", G_CALLBACK(onInitializeExtensions), this);
  webkit_web_context_register_uri_scheme(context_, "this", onSchemeRequest, this, nullptr);
  // Web pages can neither show nor link to the host's own pages.
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context_),
                                                       "this");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
  WebKitSettings *settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitle), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);

  // Title bar, resizable frame, minimise and maximise: a normal top-level window.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 960, 640);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  const auto &items = builtin_page_items();
  auto icon = items.find(WINDOW_ICON);
  if (icon != items.end())
  {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(icon->second.data()),
                                icon->second.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
      gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
    else
      gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  registerServices();
  return true;
}

WebPageHost::~WebPageHost()
{
  if (quitSource_) g_source_remove(quitSource_);
  if (reloadSource_) g_source_remove(reloadSource_);
  if (window_)
  {
    g_signal_handlers_disconnect_by_data(window_, this);
    endUnreportedWebProcess();
    gtk_widget_destroy(window_);
  }
  extensionWatch_.reset();
  window_ = nullptr;
  view_ = nullptr;
  markers_.reset();
  channel_.reset();
  if (context_)
  {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
  folder_.reset();
}

void WebPageHost::registerNative(std::string name, int argc, NativeHandler handler)
{
  natives_.add(std::move(name), argc, std::move(handler));
}

void WebPageHost::invoke(const ScriptValue &function, ScriptArgs args)
{
  if (const ScriptFunctionRef *ref = function.functionRef())
    channel_->queue().push(PageCall{PageCall::Kind::Invoke, *ref, std::move(args)});
}

void WebPageHost::release(const ScriptValue &function)
{
  if (const ScriptFunctionRef *ref = function.functionRef())
    channel_->queue().push(PageCall{PageCall::Kind::Release, *ref, {}});
}

bool WebPageHost::load(const std::string &url)
{
  if (!view_) return false;
  std::string target;
  if (std::optional<InternalUrl> internal = parse_internal_url(url))
  {
    if (resources_->has(*internal)) target = url;
  }
  else if (std::optional<FileUrl> file = parse_file_url(url))
  {
    struct stat st;
    if (file->zip)
      target = resources_->serve(*file);
    else if (stat(file->path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      target = url;
  }
  else if (is_web_url(url))
    target = url;
  if (target.empty() || extensionWatch_->failed())
  {
    logdbg("Couldn't load %s", url.c_str());
    return false;
  }
  // The first load starts the page's web process.
  if (!webkit_web_view_get_uri(view_)) extensionWatch_->arm();
  webkit_web_view_load_uri(view_, target.c_str());
  return true;
}

void WebPageHost::show(bool minimized)
{
  if (!window_) return;
  // Iconified before it is mapped, the window starts in the task bar.
  if (minimized) gtk_window_iconify(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
}

void WebPageHost::present(const std::string &startupId)
{
  if (!window_) return;
  if (!startupId.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), startupId.c_str());
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

int WebPageHost::run()
{
  if (window_ && !quitRequested_)
  {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  quitRequested_ = false;
  return exitCode_;
}

void WebPageHost::quit(int code)
{
  exitCode_ = code;
  quitRequested_ = true;
  // Later, from the loop: the page may be waiting for the reply of the call that asked.
  if (!quitSource_) quitSource_ = g_idle_add(onQuitIdle, this);
}

gboolean WebPageHost::onQuitIdle(gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  self->quitSource_ = 0;
  if (self->running_) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

bool WebPageHost::windowOpen() const
{
  if (!window_ || !gtk_widget_get_visible(window_)) return false;
  GdkWindow *window = gtk_widget_get_window(window_);
  return window &&
         (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

void WebPageHost::watchWindow(const ScriptValue &function)
{
  if (!windowWatch_.isUndefined()) release(windowWatch_);
  windowWatch_ = function;
  shownOpen_ = windowOpen();
  invoke(windowWatch_, {ScriptValue(shownOpen_)});
}

gboolean WebPageHost::onWindowState(GtkWidget *, GdkEventWindowState *, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  const bool open = self->windowOpen();
  if (open != self->shownOpen_)
  {
    self->shownOpen_ = open;
    logdbg("The launcher window is %s", open ? "open" : "iconified");
    if (!self->windowWatch_.isUndefined()) self->invoke(self->windowWatch_, {ScriptValue(open)});
  }
  return FALSE;
}

void WebPageHost::debugOutput(PageDebugSubsystem subsystem, PageDebugSeverity severity,
                              const std::string &text) const
{
  if (config_.debugOutput) config_.debugOutput(subsystem, severity, text);
}

void WebPageHost::logRefusal(const std::string &uri) const
{
  logdbg("Refused to open %s: only http and https addresses open in the browser", uri.c_str());
}

void WebPageHost::openExternally(const std::string &uri) const
{
  if (!is_web_url(uri))
  {
    logRefusal(uri);
    return;
  }
  logdbg("Opening %s in the browser", uri.c_str());
  os_shell_execute("open", uri.c_str(), nullptr, nullptr, true);
}

void WebPageHost::registerServices()
{
  // The window, as the page's `view` object offers it.
  registerNative("load", 1, [this](const ScriptArgs &a) { return ScriptValue(load(a[0].toString())); });
  registerNative("close", 0,
                 [this](const ScriptArgs &)
                 {
                   quit(0);
                   return ScriptValue(true);
                 });
  registerNative("minimize", 0,
                 [this](const ScriptArgs &)
                 {
                   if (window_) gtk_window_iconify(GTK_WINDOW(window_));
                   return ScriptValue(true);
                 });
  registerNative("workArea", 0,
                 [this](const ScriptArgs &)
                 {
                   GdkRectangle area{0, 0, 0, 0};
                   GdkDisplay *display =
                       window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
                   if (GdkMonitor *monitor = display ? gdk_display_get_monitor(display, 0) : nullptr)
                     gdk_monitor_get_workarea(monitor, &area);
                   ScriptValue r = ScriptValue::makeMap();
                   r.set("x", area.x);
                   r.set("y", area.y);
                   r.set("width", area.width);
                   r.set("height", area.height);
                   return r;
                 });
  registerNative("move", 2,
                 [this](const ScriptArgs &a)
                 {
                   std::optional<int> x = page_int(a[0]), y = page_int(a[1]);
                   if (!window_ || !x || !y) return ScriptValue(false);
                   // On Wayland the compositor places windows: the move is a request it may ignore.
                   gtk_window_move(GTK_WINDOW(window_), *x, *y);
                   return ScriptValue(true);
                 });
  registerNative("resize", 2,
                 [this](const ScriptArgs &a)
                 {
                   std::optional<int> w = page_int(a[0]), h = page_int(a[1]);
                   if (!window_ || !w || !h || *w < 1 || *h < 1) return ScriptValue(false);
                   gtk_window_resize(GTK_WINDOW(window_), *w, *h);
                   return ScriptValue(true);
                 });

  // The app pages' services.
  registerNative("quit", 0,
                 [this](const ScriptArgs &)
                 {
                   quit(0);
                   return ScriptValue(true);
                 });
  // The exit code tells the program that started the launcher how its run went.
  registerNative("quitWithCode", 1,
                 [this](const ScriptArgs &a)
                 {
                   std::optional<int> code = page_int(a[0]);
                   if (!code || *code < 0 || *code > 255) return ScriptValue(false);
                   quit(*code);
                   return ScriptValue(true);
                 });
  registerNative(
      "startSelfUpdater", 1,
      [this](const ScriptArgs &a)
      { return ScriptValue(start_self_updater(config_.programFolder, a[0], config_.childEnvironment)); });
  registerNative("watchWindow", 1,
                 [this](const ScriptArgs &a)
                 {
                   if (!a[0].isFunction()) return ScriptValue(false);
                   watchWindow(a[0]);
                   return ScriptValue(true);
                 });
  registerNative("watchMarker", 2,
                 [this](const ScriptArgs &a) { return ScriptValue(markers_->watch(a[0].toString(), a[1])); });
  registerNative("removeMarker", 1,
                 [this](const ScriptArgs &a) { return ScriptValue(markers_->remove(a[0].toString())); });
}

void WebPageHost::onInitializeExtensions(WebKitWebContext *context, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, self->channel_->extensionData(PageResources::nativePrefixes()));
}

void WebPageHost::onSchemeRequest(WebKitURISchemeRequest *request, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  const char *uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<InternalUrl> url = parse_internal_url(uri ? uri : "");
  std::optional<std::string> bytes = url ? self->resources_->read(*url) : std::nullopt;
  if (!bytes)
  {
    GError *err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  size_t size = bytes->size();
  GBytes *data_bytes = g_bytes_new(bytes->data(), size);
  GInputStream *stream = g_memory_input_stream_new_from_bytes(data_bytes);
  webkit_uri_scheme_request_finish(request, stream, gint64(size), content_type_for(url->entry));
  g_object_unref(stream);
  g_bytes_unref(data_bytes);
}

gboolean WebPageHost::onDecidePolicy(WebKitWebView *, WebKitPolicyDecision *decision,
                                     WebKitPolicyDecisionType type, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction *action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  bool linkClick =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The window shows the launcher's own pages: links to the web, and new windows, go to the
  // browser; links between the host's own pages stay in the window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (linkClick && !starts_with(target, "this://")))
  {
    self->openExternally(target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget *WebPageHost::onCreate(WebKitWebView *, WebKitNavigationAction *, gpointer)
{
  // New windows are never made (decide-policy sends their addresses to the browser).
  return nullptr;
}

void WebPageHost::onProcessTerminated(WebKitWebView *, WebKitWebProcessTerminationReason reason,
                                      gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  const char *why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was terminated";
  self->channel_->pageGone();
  // A web process that keeps dying before its page reports in is not started again for ever: its
  // extension is taken as broken.
  if (self->extensionWatch_->restartAllowed())
    logerr("The page's web process %s; reloading %s", why, BOOTSTRAP_PAGE);
  else
    logerr("The page's web process %s", why);
  if (self->extensionWatch_->processEnded()) self->scheduleReload();
}

void WebPageHost::extensionFailed(const std::string &why)
{
  logerr("The page extension %s did not come up: %s", extensionPath_.c_str(), why.c_str());
  if (reloadSource_) g_source_remove(reloadSource_);
  reloadSource_ = 0;
  // The page cannot reach the launcher: a blank window would only wait for nothing. A web process
  // stuck in loading the extension would outlive the launcher: it is ended here.
  if (window_) gtk_widget_hide(window_);
  if (view_) webkit_web_view_terminate_web_process(view_);
  if (config_.unusableExtension) config_.unusableExtension(extensionPath_, why);
}

void WebPageHost::scheduleReload()
{
  if (!reloadSource_) reloadSource_ = g_idle_add(onReloadIdle, this);
}

gboolean WebPageHost::onReloadIdle(gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  self->reloadSource_ = 0;
  if (self->view_ && !self->extensionWatch_->failed()) webkit_web_view_load_uri(self->view_, BOOTSTRAP_PAGE);
  return G_SOURCE_REMOVE;
}

void WebPageHost::onTitle(GObject *, GParamSpec *, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  if (!self->window_) return;
  const char *title = webkit_web_view_get_title(self->view_);
  gtk_window_set_title(GTK_WINDOW(self->window_), title ? title : "");
}

void WebPageHost::onLoadFailed(WebKitWebView *, WebKitLoadEvent, gchar *uri, GError *error, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  // A load replaced by another one, or stopped by the navigation policy, did not fail.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return;
  self->debugOutput(PageDebugSubsystem::Dom, PageDebugSeverity::Error,
                    std::string("Failed to load ") + (uri ? uri : "") + ": " + (error ? error->message : ""));
}

void WebPageHost::onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer data)
{
  // The bootstrap page, the first page of every web process the host starts, runs the natives from
  // its script: it reports in before it can finish loading, whenever the extension is up.
  const char *uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_FINISHED && uri && strcmp(uri, BOOTSTRAP_PAGE) == 0)
    static_cast<WebPageHost *>(data)->extensionWatch_->pageLoaded();
}

void WebPageHost::endUnreportedWebProcess()
{
  g_signal_handlers_disconnect_by_data(view_, this);
  // A web process that has not reported in may be stuck in loading the extension: it then notices
  // neither the view's end nor the launcher's, and would stay, blank, until WebKit's own limit of some
  // seconds aborts it. One that has reported in ends by itself once its view goes.
  if (!extensionWatch_->waiting()) return;
  logdbg("The page's web process has not reported in: ending it with the window");
  webkit_web_view_terminate_web_process(view_);
}

void WebPageHost::onDestroy(GtkWidget *, gpointer data)
{
  auto *self = static_cast<WebPageHost *>(data);
  self->endUnreportedWebProcess();
  // Closing the window ends the loop.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->quitRequested_ = true;
  if (self->running_) gtk_main_quit();
}
