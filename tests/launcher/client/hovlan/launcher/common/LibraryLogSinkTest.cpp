#include "hovlan/launcher/common/libraryLogSink.h"

#include <gtest/gtest.h>

#include <string>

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
  // One debug record per library line, in either form the engine gives its records: the debug output
  // alone ("Thread ..."), or, after another test of the program started the log, with its header and
  // time stamps ("  0.03 [D]  Thread ...").
  int records = 0;
  for (const std::string &line : engine.lines())
  {
    if (line.find("Thread \"x\" started") == std::string::npos &&
        line.find("100% literal %d") == std::string::npos)
      continue;
    ++records;
    for (const char *other : {"[F]", "[E]", "[W]", "[R]"})
      EXPECT_EQ(line.find(other), std::string::npos) << "not a debug record: " << line;
  }
  EXPECT_EQ(records, 2) << text;
}
