#include "windowTestSupport.h"

#include "support/TestXvfb.h"
#include "support/fakeOpener.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <dirent.h>
#include <gdk/gdkx.h>
#include <string.h>
#include <sys/stat.h>

// Under AddressSanitizer: the font library keeps its configuration for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace
{
// One server for the whole program: the toolkit keeps its display connection from the first window
// to the end of the process. It ends with the process.
TestXvfb *server = nullptr;
} // namespace

void PageHostWindowTest::SetUpTestSuite()
{
  if (server) return;
  server = new TestXvfb;
  server->use();
}

void PageHostWindowTest::SetUp()
{
  ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
  programFolder_ = temp_.file("launcher");
  mkdir(programFolder_.c_str(), 0755);
}

void PageHostWindowTest::TearDown()
{
  host_.reset();
  // Let the toolkit finish what the window's end left behind.
  while (g_main_context_iteration(nullptr, FALSE))
  {
  }
}

PageHost &PageHostWindowTest::makeHost(PageHostConfig config)
{
  if (config.programFolder.empty()) config.programFolder = programFolder_;
  // The test program has no pageext/ beside it: the build's extension is named.
  if (config.extensionFolder.empty()) config.extensionFolder = kPageExtensionDir;
  config.debugOutput =
      [this](PageDebugSubsystem subsystem, PageDebugSeverity severity, const std::string &text)
  {
    const char *s = subsystem == PageDebugSubsystem::Script ? "[tiscript]" : "[dom]";
    const char *v = severity == PageDebugSeverity::Info      ? "INFO:"
                    : severity == PageDebugSeverity::Warning ? "WARNING:"
                                                             : "ERROR:";
    debugLines_.push_back(std::string("[sciter]") + s + " " + v + " " + text);
  };
  std::string error;
  host_ = create_page_host(config, &error);
  if (!host_)
  {
    ADD_FAILURE() << "no page host: " << error;
    abort();
  }
  host_->registerNative("report", 1,
                        [this](const ScriptArgs &a)
                        {
                          reports_.push_back(a[0]);
                          return ScriptValue(true);
                        });
  return *host_;
}

void PageHostWindowTest::serveEcho()
{
  host_->registerNative("echo", 1,
                        [this](const ScriptArgs &a)
                        {
                          echoed_.push_back(a[0]);
                          return a[0];
                        });
}

void PageHostWindowTest::serveResourcesFolder(const std::string &folder)
{
  host_->registerNative("getResourcesFolder", 0,
                        [this, folder](const ScriptArgs &)
                        {
                          resourcesAsked_++;
                          return ScriptValue::string(folder + "/");
                        });
}

void PageHostWindowTest::packTestPages(const std::string &folder)
{
  std::vector<std::string> argv{"/usr/bin/python3", kMakeZipScript, folder + "/scapp.zip"};
  DIR *d = opendir(kPagesDir);
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') argv.push_back(std::string(e->d_name) + "=" + kPagesDir + "/" + e->d_name);
  closedir(d);
  ASSERT_EQ(testRunProgram(argv), 0);
}

std::string PageHostWindowTest::pageUrl(const std::string &page) const
{
  return "file://" + programFolder_ + "/scapp.zip#" + page;
}

namespace
{
struct UntilRun
{
  const std::function<bool()> &until;
  PageHost &host;
  gint64 deadline;
  guint source = 0;
};

// Checks, then arms the next check 20 ms from now. A repeating timeout counts its interval from when
// the check began: a check that takes longer (a screen capture on a loaded machine) would be due again
// at once and, dispatched at the default priority before them, would hold back the window's redraws
// for good.
gboolean check_until(gpointer data)
{
  auto *r = static_cast<UntilRun *>(data);
  r->source = 0;
  if (r->until() || g_get_monotonic_time() > r->deadline)
    r->host.quit(0);
  else
    r->source = g_timeout_add(20, check_until, r);
  return G_SOURCE_REMOVE;
}
} // namespace

bool PageHostWindowTest::runUntil(const std::function<bool()> &until, int timeoutMs)
{
  if (until()) return true;
  UntilRun run{until, *host_, g_get_monotonic_time() + gint64(timeoutMs) * 1000};
  run.source = g_timeout_add(20, check_until, &run);
  host_->run();
  if (run.source) g_source_remove(run.source);
  return until();
}

void PageHostWindowTest::runFor(int ms)
{
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  runUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

bool PageHostWindowTest::runXdotool(const std::vector<std::string> &args)
{
  std::vector<const gchar *> argv{"xdotool"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GPid pid;
  if (!g_spawn_async(nullptr, const_cast<gchar **>(argv.data()), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr))
    return false;
  // The loop runs while xdotool works: what it does reaches the page only through it.
  int status = -1;
  g_child_watch_add(
      pid, [](GPid, gint st, gpointer out) { *static_cast<int *>(out) = st; }, &status);
  runUntil([&] { return status != -1; });
  return status == 0;
}

bool PageHostWindowTest::click(double fx, double fy)
{
  const GdkRectangle r = windowFrame();
  return runXdotool({"mousemove", "--sync", std::to_string(r.x + int(r.width * fx)),
                     std::to_string(r.y + int(r.height * fy)), "click", "1"});
}

bool PageHostWindowTest::pressKeys(const std::vector<std::string> &keys)
{
  GtkWindow *w = window();
  if (!w) return false;
  // Real key presses (XTEST) reach the focused window; events sent to a window are ignored by GTK.
  std::vector<std::string> args{"windowfocus", "--sync",
                                std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w)))),
                                "key", "--delay", "100"};
  args.insert(args.end(), keys.begin(), keys.end());
  return runXdotool(args);
}

// The web processes this process started.
std::vector<pid_t> web_processes()
{
  return testChildProcesses(getpid(), "WebKitWebProces");
}

GtkWindow *window()
{
  GtkWindow *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL &&
        gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

std::string PageHostWindowTest::openerArgs(FakeOpener &opener)
{
  std::string args;
  runUntil(
      [&]
      {
        args = opener.args(0);
        return !args.empty();
      });
  return args;
}

std::string title()
{
  GtkWindow *w = window();
  const char *t = w ? gtk_window_get_title(w) : nullptr;
  return t ? t : "";
}

GdkRectangle windowFrame()
{
  GdkRectangle r{0, 0, 0, 0};
  if (GtkWindow *w = window()) gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w)), &r);
  return r;
}

namespace
{
// What the screen shows of the window (from the screen, so the picture is what the server shows,
// however the view draws); null without a window.
GdkPixbuf *windowPicture()
{
  GdkRectangle r = windowFrame();
  if (r.width <= 0 || r.height <= 0) return nullptr;
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
}

// Whether a pixel of what the screen shows of the window passes the test, which gets its red, green and
// blue bytes and those of the top left pixel; false without a window.
bool anyPixel(const std::function<bool(const guchar *pixel, const guchar *first)> &test)
{
  GdkPixbuf *shot = windowPicture();
  if (!shot) return false;
  const guchar *pixels = gdk_pixbuf_read_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  bool found = false;
  for (int y = 0; y < gdk_pixbuf_get_height(shot) && !found; y++)
    for (int x = 0; x < gdk_pixbuf_get_width(shot) && !found; x++)
      found = test(pixels + y * stride + x * channels, pixels);
  g_object_unref(shot);
  return found;
}
} // namespace

std::optional<uint32_t> contentPixel(int x, int y)
{
  GtkWindow *w = window();
  GtkWidget *content = w ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
  GdkWindow *own = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!content || !own) return std::nullopt;
  GtkAllocation at;
  gtk_widget_get_allocation(content, &at);
  int left = 0, top = 0;
  gdk_window_get_origin(own, &left, &top);
  GdkPixbuf *shot =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left + at.x + x, top + at.y + y, 1, 1);
  if (!shot) return std::nullopt;
  const guchar *p = gdk_pixbuf_read_pixels(shot);
  const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  g_object_unref(shot);
  return rgb;
}

bool windowDrawn()
{
  return anyPixel([](const guchar *pixel, const guchar *first) { return memcmp(pixel, first, 3) != 0; });
}

bool windowShows(uint32_t rgb)
{
  const guchar colour[3] = {guchar(rgb >> 16), guchar(rgb >> 8), guchar(rgb)};
  return anyPixel([&](const guchar *pixel, const guchar *) { return memcmp(pixel, colour, 3) == 0; });
}

std::string screenshotPath(const std::string &name)
{
  return std::string(kScreenshotDir) + "/" + name + ".png";
}

void screenshot(const std::string &name)
{
  GdkPixbuf *shot = windowPicture();
  ASSERT_NE(shot, nullptr);
  const std::string path = screenshotPath(name);
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}
