// The small services of the launcher's start-up: the page's debug output in the log and the
// executable's version text.
#include "hovlan/launcher/debugOutput.h"
#include "hovlan/launcher/exeInfo.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"
#include "testPaths.h"

#include <gtest/gtest.h>

TEST(LauncherStartupPartsTest, debugOutputNamesSubsystemAndSeverity)
{
  struct Case
  {
    int subsystem, severity;
    const char *line;
  };
  const Case cases[] = {
      {3, 0, "[sciter][tiscript] INFO: text"},   {0, 1, "[sciter][dom] WARNING: text"},
      {2, 2, "[sciter][css(s)] ERROR: text"},    {1, 7, "[sciter][css(s)] ERROR: text"},
      {3, -1, "[sciter][tiscript] ERROR: text"},
  };
  for (const Case &c : cases)
  {
    EngineLogCapture log;
    sciter_debug_output(c.subsystem, c.severity, "text");
    EXPECT_TRUE(log.contains(c.line)) << c.subsystem << "/" << c.severity << ": " << log.text();
  }
}

TEST(LauncherStartupPartsTest, fileVersionTextHasFourNumbersOrIsEmpty)
{
  TestTempDir dir;
  test_files::write_file(dir.file("plain"), "no version here");
  struct Case
  {
    std::string path;
    char separator;
    const char *text;
  };
  const Case cases[] = {
      {kStampedLauncher, '.', "1.2.3.4"},
      {kStampedLauncher, ',', "1,2,3,4"},
      {dir.file("plain"), '.', ""},
      {dir.file("missing"), '.', ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(get_file_version_string(c.path.c_str(), c.separator), c.text) << c.path;
  // No path means the running executable: the launcher program tests see its "1.2.3.4".
}
