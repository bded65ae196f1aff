/*
 * Checks how a shell-execute request is stored, passed on or refused. FakeOpener records what
 * would have been launched and EngineLogCapture sees the failure message, so each test can check
 * both sides.
 */
#include "engine2/osApiWrappers/shellExecute.h"
#include "engine2/osApiWrappers/threadUtil.h"

#include "support/engineLogCapture.h"
#include "support/fakeOpener.h"
#include "support/net/TestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

TEST(ShellExecuteJobTest, textsAreCutToWholeCharacters)
{
  std::string ascii(600, 'a');
  std::string cyrillic;
  for (int i = 0; i < 600; i++) cyrillic += "\xD0\xB6"; // two bytes per character
  ShellExecuteJob job("open", ascii.c_str(), cyrillic.c_str(), nullptr);
  EXPECT_EQ(job.file(), std::string(511, 'a'));
  // The limit counts characters, not bytes: 511 two-byte letters are kept, 1022 bytes, and none is
  // split.
  EXPECT_EQ(job.params().size(), 511u * 2);
  EXPECT_EQ(job.folder(), "");
  ShellExecuteJob short_job(nullptr, "https://x.test/", nullptr, nullptr);
  EXPECT_EQ(short_job.verb(), "");
  EXPECT_EQ(short_job.file(), "https://x.test/");
}

TEST(ShellExecuteTest, webAddressGoesToTheOpenerAsOneArgument)
{
  FakeOpener opener;
  EngineLogCapture log;
  os_shell_execute("open", "https://help.example.test/a b?q=1;$(touch x)", nullptr, nullptr, true);
  // The blank, semicolon and $(...) must arrive unchanged, which shows that no shell split or
  // expanded the address.
  EXPECT_EQ(opener.args(5000), "1\nhttps://help.example.test/a b?q=1;$(touch x)\n");
  EXPECT_FALSE(log.contains("ShellExecute failed"));
}

TEST(ShellExecuteTest, otherSchemesVerbsAndFilesAreRefused)
{
  const char *refused[][2] = {{"open", "file:///etc/passwd"},      {"open", "/usr/bin/xterm"},
                              {"open", "javascript:alert(1)"},     {"open", "https://"},
                              {"open", "https://x.test/\nsecond"}, {"runas", "https://x.test/"}};
  FakeOpener opener;
  for (auto &r : refused)
  {
    // A new capture for each row, so the message of an earlier refusal cannot satisfy a later
    // check.
    EngineLogCapture log;
    os_shell_execute(r[0], r[1], nullptr, nullptr, false);
    EXPECT_TRUE(log.contains("ShellExecute failed with code 5")) << r[1];
  }
  EXPECT_EQ(opener.args(100), "");
}
