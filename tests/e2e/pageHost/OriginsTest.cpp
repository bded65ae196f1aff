#include "windowTestSupport.h"

#include "support/engineLogCapture.h"
#include "support/fakeOpener.h"
#include "support/net/TestHttpServer.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <fstream>

namespace
{
// A page that shows in its title whether it got the natives.
const char *const TITLE_PAGE =
    "<!DOCTYPE html><html><head><title>-</title>"
    "<script>document.title = 'view:' + typeof window.view;</script></head></html>";
} // namespace

TEST_F(PageHostWindowTest, pagesOfOtherOriginsGetNoNatives)
{
  TestHttpServer web;
  ASSERT_TRUE(web.ok());
  web.reply("/top.html", {.body = TITLE_PAGE, .contentType = "text/html"});
  web.reply("/frame.html", {.body = "<script>parent.postMessage('view:' + typeof window.view, '*');</script>",
                            .contentType = "text/html"});
  packTestPages(programFolder_);
  // A plain page on disk, and a page in a zip archive that is not the launcher's.
  std::ofstream(temp_.file("plain.html")) << TITLE_PAGE;
  std::ofstream(temp_.file("page.htm")) << TITLE_PAGE;
  ASSERT_EQ(testRunProgram(
                {"/usr/bin/python3", kMakeZipScript, temp_.file("other.zip"), "page.htm=" + temp_.file("page.htm")}),
            0);

  PageHost &host = makeHost();
  host.registerNative("webAddress", 0, [&](const ScriptArgs &) { return ScriptValue::string(web.url("")); });
  host.show(false);

  // An http frame inside an app page.
  ASSERT_TRUE(host.load(pageUrl("frames.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  EXPECT_EQ(*reports_[0].get("frame"), ScriptValue::string("view:undefined"));
  EXPECT_EQ(*reports_[0].get("top"), ScriptValue::string("object"));

  // Whole pages of other origins.
  for (const std::string &url : {web.url("/top.html"), "file://" + temp_.file("plain.html"),
                                 "file://" + temp_.file("other.zip") + "#page.htm"})
  {
    ASSERT_TRUE(host.load(url)) << url;
    EXPECT_TRUE(runUntil([] { return title().rfind("view:", 0) == 0; })) << url;
    EXPECT_EQ(title(), "view:undefined") << url;
    host.load("this://app/none.htm"); // not there: the page stays
    gtk_window_set_title(window(), "-");
  }
}

TEST_F(PageHostWindowTest, webLinksOpenInTheBrowserAndOtherLinksAreRefused)
{
  FakeOpener opener;
  EngineLogCapture log;
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  host.show(false);
  ASSERT_TRUE(host.load(pageUrl("links.htm")));
  std::string args = openerArgs(opener);
  EXPECT_EQ(args, "1\nhttps://example.test/news?a=1\n");
  for (const char *refusal :
       {"Refused to open mailto:someone@example.test", "Refused to open ftp://example.test/file.txt"})
    EXPECT_TRUE(runUntil([&] { return log.contains(refusal); }, kTestWaitMs)) << refusal << "\n"
                                                                              << log.text();
  // The page stayed. Its title reaches the window from the web process on its own, apart from the
  // clicks: waited for.
  EXPECT_TRUE(runUntil([] { return title() == "links"; }, kTestWaitMs)) << "title \"" << title() << "\"";
}

TEST_F(PageHostWindowTest, aNewWindowOpensInTheBrowser)
{
  FakeOpener opener;
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  host.show(false);
  ASSERT_TRUE(host.load(pageUrl("newWindow.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  // A click of the user (a page's own click opens no window).
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(window()));
  GdkWindow *target = gtk_widget_get_window(view);
  GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE})
  {
    GdkEvent *click = gdk_event_new(type);
    click->button.window = GDK_WINDOW(g_object_ref(target));
    click->button.time = GDK_CURRENT_TIME;
    click->button.x = click->button.y = 40;
    click->button.button = 1;
    gdk_event_set_device(click, gdk_seat_get_pointer(seat));
    gtk_main_do_event(click);
    gdk_event_free(click);
  }
  std::string args = openerArgs(opener);
  EXPECT_EQ(args, "1\nhttps://example.test/popup\n");
  // No second window.
  int shown = 0;
  GList *windows = gtk_window_list_toplevels();
  for (GList *l = windows; l; l = l->next)
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL &&
        gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      shown++;
  g_list_free(windows);
  EXPECT_EQ(shown, 1);
}

// WebKit's own process ends a page's process that asks for a new window of a local file (it never
// gave the page's process any): such links and forms are held back in the page's process, refused
// as every address but a web one is, and the page stays.
TEST_F(PageHostWindowTest, aClickOnAFileLinkForANewWindowIsRefusedAndThePageStays)
{
  EngineLogCapture log;
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  host.show(false);
  ASSERT_TRUE(host.load(pageUrl("fileLink.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty() && windowDrawn(); }));
  const ScriptValue token = *reports_[0].get("token");
  const std::vector<pid_t> processes = web_processes();

  // The link fills the upper half of the page, the form's button the lower half.
  for (const auto &[fy, element] : {std::pair{0.25, "A"}, std::pair{0.75, "BUTTON"}})
  {
    const size_t before = reports_.size();
    ASSERT_TRUE(click(0.5, fy));
    // The page's own handler still sees the click, in the same document.
    ASSERT_TRUE(runUntil([&] { return reports_.size() > before; })) << element;
    EXPECT_EQ(*reports_.back().get("token"), token) << element;
    EXPECT_EQ(*reports_.back().get("clicked"), ScriptValue::string(element));
  }
  // Both refused, as the window refuses every address but a web one.
  const std::string refusal =
      "Refused to open file:///etc/hostname: only http and https addresses open in the browser\n";
  const auto refusals = [&]
  {
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find(refusal); at != std::string::npos; at = text.find(refusal, at + 1)) n++;
    return n;
  };
  EXPECT_TRUE(runUntil([&] { return refusals() == 2; })) << log.text();
  // WebKit ends a process at once; a while later the page's process is still the one that showed it.
  runFor(3000);
  EXPECT_EQ(web_processes(), processes);
  EXPECT_FALSE(log.contains("web process")) << log.text();
  // The title comes from the web process on its own, apart from the reports: waited for.
  EXPECT_TRUE(runUntil([] { return title() == "file link"; }, kTestWaitMs)) << "title \"" << title() << "\"";
}
