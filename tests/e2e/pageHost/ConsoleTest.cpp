/*
 * Loads a packed page and checks that its console calls, an error it throws later and a picture
 * that fails to load each reach the host's debug output with their subsystem and severity.
 */
#include "windowTestSupport.h"

#include <algorithm>

TEST_F(PageHostWindowTest, consoleMessagesAndFailedLoadsReachTheDebugOutput)
{
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  ASSERT_TRUE(host.load(pageUrl("console.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  auto has = [&](const std::string &line)
  { return std::find(debugLines_.begin(), debugLines_.end(), line) != debugLines_.end(); };
  EXPECT_TRUE(has("[sciter][tiscript] INFO: hello log"));
  EXPECT_TRUE(has("[sciter][tiscript] INFO: some info"));
  EXPECT_TRUE(has("[sciter][tiscript] WARNING: careful"));
  EXPECT_TRUE(has("[sciter][tiscript] ERROR: broken"));
  EXPECT_TRUE(has("[sciter][tiscript] ERROR: Error: thrown later"));
  // Only the prefix and the file name are matched, so the wording around the name may vary.
  bool picture = false;
  for (const std::string &l : debugLines_)
    if (l.rfind("[sciter][dom] ERROR: ", 0) == 0 && l.find("missing-picture.png") != std::string::npos)
      picture = true;
  EXPECT_TRUE(picture);
}
