#include "windowTestSupport.h"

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
  runFor(300);
  screenshot("bootstrapParagraph");
}
