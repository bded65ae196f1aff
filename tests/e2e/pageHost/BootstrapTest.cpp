#include "windowTestSupport.h"

#include "support/engineLogCapture.h"
#include "support/testFiles.h"
#include "testPaths.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(PageHostWindowTest, withoutTheAppPagesTheBootstrapShowsItsParagraphCentred)
{
  PageHost &host = makeHost();
  serveResourcesFolder(programFolder_);
  ASSERT_TRUE(host.load("this://app/main.htm"));
  host.show(false);
  GdkRectangle frame{};
  // 360 CSS pixels wide (the screen's scale is 1), as high as the paragraph, centred on the
  // 1024 x 768 screen (no window manager: the whole screen is the work area).
  EXPECT_TRUE(runUntil(
      [&]
      {
        frame = windowFrame();
        return title() == "The Launcher" && frame.width == 360 && frame.x == (1024 - 360) / 2 &&
               frame.height > 20 && frame.y == (768 - frame.height) / 2;
      }))
      << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  EXPECT_EQ(resourcesAsked_, 1);
  EXPECT_LT(frame.height, 200);
  // The paragraph is drawn once the window has its place.
  EXPECT_TRUE(runUntil(windowDrawn));
  screenshot("bootstrapParagraph");

  // Closing the window, as its close button does, ends the loop with 0.
  g_idle_add(
      [](gpointer) -> gboolean
      {
        GdkEvent *close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window()))));
        gtk_main_do_event(close);
        gdk_event_free(close);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  EXPECT_EQ(host.run(), 0);
  EXPECT_EQ(window(), nullptr);
}

TEST_F(PageHostWindowTest, theAppPagesReplaceTheBootstrapAndReturnAfterTheWebProcessDies)
{
  // A launcher folder whose name holds a blank and a '#'.
  programFolder_ = temp_.file("dir with blank#hash");
  mkdir(programFolder_.c_str(), 0755);
  test_files::write_file(programFolder_ + "/scapp.zip", test_files::read_file(kScappZip));
  PageHost &host = makeHost();
  serveResourcesFolder(programFolder_);
  // Without a start of the self-updater.
  host.registerNative("hasCommandLineArg", 1,
                      [](const ScriptArgs &a) { return ScriptValue(a[0].toString() == "-dontrunpravel"); });
  int constants = 0;
  host.registerNative("getConstants", 0,
                      [&](const ScriptArgs &)
                      {
                        constants++;
                        return ScriptValue::makeMap();
                      });
  ASSERT_TRUE(host.load("this://app/main.htm"));
  host.show(false);
  ASSERT_TRUE(runUntil([&] { return constants == 1 && title() == "Vornak Launcher"; }));
  EXPECT_EQ(resourcesAsked_, 1);

  EngineLogCapture log;
  std::vector<pid_t> processes = web_processes();
  ASSERT_FALSE(processes.empty());
  for (pid_t p : processes) kill(p, SIGKILL);
  EXPECT_TRUE(runUntil([&] { return constants == 2 && title() == "Vornak Launcher"; }));
  EXPECT_EQ(resourcesAsked_, 2);
  EXPECT_TRUE(log.contains("[E] The page's web process crashed; reloading this://app/main.htm"));
}
