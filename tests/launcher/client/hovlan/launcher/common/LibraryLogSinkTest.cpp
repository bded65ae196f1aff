#include "hovlan/launcher/common/libraryLogSink.h"

#include <gtest/gtest.h>

#include "support/engineLogCapture.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsLog.h"

TEST(LibraryLogSinkTest, libraryLinesBecomeEngineDebugRecords)
{
  EngineLogCapture engine;
  const TsLogSink old = tsSetLogSink(&library_log_sink);
  const bool savedNewline = tsLogAddNewline;
  tsLogAddNewline = false;
  tsLog("Thread \"%s\" started", "x");
  tsLog("100%% literal %s", "%d"); // the line is an argument, never a format
  tsSetLogSink(old);
  tsLogAddNewline = savedNewline;

  const std::string text = engine.text();
  EXPECT_NE(text.find("Thread \"x\" started"), std::string::npos) << text;
  EXPECT_NE(text.find("100% literal %d"), std::string::npos) << text;
  EXPECT_EQ(engine.lines().size(), 2u) << text;
}
