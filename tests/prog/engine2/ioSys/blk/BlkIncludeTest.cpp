// Include files in BLK text: resolution relative to the including file, splicing, refused files,
// cycles and nesting, and the confined mode for text from outside.
#include "blkTestSupport.h"

#include "engine2/ioSys/blkConfinedIncludes.h"
#include "engine2/ioSys/blkTextLimit.h"

#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

TEST(BlkIncludeTest, includesResolveRelativeToTheIncludingFile)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  // Covers both quote styles and an include inside a block, whose content must land in that block
  // and not in the root.
  write_file(dir / "cfg/main.blk", "a:i=1\ninclude \"sub/x.blk\"\nblk{ include 'sub/y.blk'\n}\nz:i=9\n");
  write_file(dir / "cfg/sub/x.blk", "x:i=2\ninclude \"deeper.blk\"\n");
  // Has no line break at its end, so the end of the included file must finish the value; otherwise
  // "3" would run into whatever follows the include.
  write_file(dir / "cfg/sub/deeper.blk", "deep:i=3");
  write_file(dir / "cfg/sub/y.blk", "\xEF\xBB\xBFy:i=4\n");
  write_file(dir / "abs.blk", "abs:t=\"absolute\"\n");
  write_file(dir / "cfg/withabs.blk", "include \"" + (dir / "abs.blk") + "\"\n");
  DataBlock blk;
  // The name is given without its extension, and the load must still find main.blk.
  ASSERT_TRUE(blk.load((dir / "cfg/main").c_str()));
  // x.blk names deeper.blk without a folder, so it is found only if the path is taken from cfg/sub
  // and not from cfg. The included parameters stand where the include stood, between a and z;
  // blocks are saved after the parameters.
  EXPECT_EQ(blk_text(blk), "a:i=1\r\nx:i=2\r\ndeep:i=3\r\nz:i=9\r\n\r\nblk{\r\n  y:i=4\r\n}\r\n");
  ASSERT_TRUE(blk.load((dir / "cfg/withabs.blk").c_str()));
  EXPECT_STREQ(blk.getStr("abs", ""), "absolute");
}

namespace
{
using Files = std::vector<std::pair<std::string, std::string>>; // name below the test folder, content

// Replaces every "<dir>" in text with the folder's path.
std::string in_dir(std::string text, const TestTempDir &dir)
{
  // Each round searches from the start again and replaces the five characters of the mark, until
  // none is left. This ends only because the folder's path doesn't contain the mark itself.
  for (size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, dir.path());
  return text;
}
} // namespace

TEST(BlkIncludeTest, includeFailuresAreLoadErrorsNamingTheFiles)
{
  Files chain; // distinct files nested deeper than the limit
  // c0 to c39 each include the next file and c40 ends the chain. No file occurs twice, so the
  // check for cycles can't be what stops the load.
  for (int i = 0; i < 40; i++)
    chain.emplace_back("c" + std::to_string(i) + ".blk", "include \"c" + std::to_string(i + 1) + ".blk\"\n");
  chain.emplace_back("c40.blk", "end:i=1\n");
  struct Case
  {
    const char *what;
    Files files;
    const char *main;
    std::vector<std::string> logged; // "<dir>" stands for the test folder
  };
  const Case cases[] = {
      {"a syntax error after an include names the including file and line",
       {{"main.blk", "a:i=1\ninclude \"inc.blk\"\nb:i 2\n"}, {"inc.blk", "x:i=1\ny:i=2\nz:i=3\n"}},
       "main.blk",
       {"BLK error '<dir>/main.blk',3: expected '='"}},
      {"a bad value in an included file names that file",
       {{"bad.blk", "include \"badinc.blk\"\n"}, {"badinc.blk", "x:i=1\ny:i=oops\n"}},
       "bad.blk",
       {"invalid int value in line 2 of '<dir>/badinc.blk': 'oops'"}},
      {"a binary file is not included",
       {{"main.blk", "include \"bin.blk\"\n"}, {"bin.blk", std::string("\0BBF\x02\0\0\0\0\0\0\0", 12)}},
       "main.blk",
       {"can't include binary file '", ": can't include binary file:"}},
      {"a missing include names the file looked for and the including file",
       {{"main.blk", "include \"nothere.blk\"\n"}},
       "main.blk",
       {"can't open include file '<dir>/nothere.blk' for '<dir>/main.blk'", ": can't open include file:"}},
      {"a file including itself",
       {{"self.blk", "include \"self.blk\"\n"}},
       "self.blk",
       {"recursive include file"}},
      {"two files including each other",
       {{"a.blk", "include \"b.blk\"\n"}, {"b.blk", "x:i=1\ninclude \"a.blk\"\n"}},
       "a.blk",
       {"recursive include file"}},
      {"a chain of distinct files deeper than the limit",
       chain,
       "c0.blk",
       {"include files nested too deeply"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlockSwitches sw;
    TestTempDir dir;
    // Every case gets a new folder, so a file left by an earlier case can't satisfy an include
    // that is meant to be missing.
    for (const auto &[name, content] : c.files) write_file(dir / name, content);
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_FALSE(blk.load((dir / c.main).c_str()));
    for (const std::string &text : c.logged)
      EXPECT_TRUE(log.contains(in_dir(text, dir))) << text << "\n" << log.text();
  }
}

TEST(BlkIncludeTest, repeatedAndZeroPaddedIncludesLoad)
{
  struct Case
  {
    const char *what;
    Files files;
    int params; // parameters of the loaded main.blk
  };
  // The length 13 keeps the zero byte inside the literal: 6 characters, the zero, 5 characters and
  // a line break. In the second case both parameters are named "end", and the count of 2 shows
  // that a repeated name is kept and not merged.
  const Case cases[] = {
      {"zero bytes inside an included file are spaces",
       {{"main.blk", "include \"zeros.blk\"\n"}, {"zeros.blk", std::string("a:i=1;\0b:i=2\n", 13)}},
       2},
      {"the same file included twice one after the other is no cycle",
       {{"main.blk", "include \"end.blk\"\ninclude \"end.blk\"\n"}, {"end.blk", "end:i=1\n"}},
       2},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlockSwitches sw;
    TestTempDir dir;
    for (const auto &[name, content] : c.files) write_file(dir / name, content);
    DataBlock blk;
    ASSERT_TRUE(blk.load((dir / "main.blk").c_str()));
    EXPECT_EQ(blk.paramCount(), c.params);
  }
}

TEST(BlkIncludeTest, confinedIncludesStayBelowTheIncludingFilesFolder)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "secret.blk", "secret:t=\"s\"\n");
  write_file(dir / "content/ok.blk", "include \"sub/part.blk\"\n");
  write_file(dir / "content/sub/part.blk", "part:i=1\n");
  write_file(dir / "content/up.blk", "include \"../secret.blk\"\n");
  // The ".." parts hide behind a normal name: "x/.." cancels out, and the next two climb from
  // content/sub through content to the test folder. Checking just the start of the path would miss
  // this.
  write_file(dir / "content/sub/up2.blk", "include \"x/../../../secret.blk\"\n");
  write_file(dir / "content/abs.blk", "include \"" + (dir / "secret.blk") + "\"\n");
  write_file(dir / "content/drive.blk", "include \"c:secret.blk\"\n");

  DataBlock blk;
  // Without confinement ".." works as before.
  ASSERT_TRUE(blk.load((dir / "content/up.blk").c_str()));
  // Shows that the file is there and readable, so the refusals below come from the confinement and
  // not from a wrong path.
  EXPECT_STREQ(blk.getStr("secret", ""), "s");

  ASSERT_TRUE(blk_load_confined(blk, (dir / "content/ok.blk").c_str()));
  EXPECT_EQ(blk.getInt("part", 0), 1);
  for (const char *name : {"content/up.blk", "content/sub/up2.blk", "content/abs.blk", "content/drive.blk"})
  {
    SCOPED_TRACE(name);
    EngineLogCapture log;
    EXPECT_FALSE(blk_load_confined(blk, (dir / name).c_str()));
    // The name must be unknown after the refusal, so no part of the refused file reached the
    // block.
    EXPECT_EQ(blk.getNameId("secret"), -1);
    EXPECT_TRUE(log.contains("include outside the including file's folder")) << log.text();
  }
  {
    // While this object lives, a plain load is confined too. The inner braces end its life before
    // the last check, which expects the mode to be off again.
    BlkConfinedIncludes confined;
    EXPECT_TRUE(blk_includes_confined());
    EXPECT_FALSE(blk.load((dir / "content/up.blk").c_str()));
  }
  EXPECT_FALSE(blk_includes_confined());
}

TEST(BlkIncludeTest, includesThatMultiplyAreBoundedPerLoad)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  // 21 tiny files, each including the next one twice: 2^21 include statements if nothing stops them.
  for (int i = 0; i < 21; i++)
  {
    const std::string next = "f" + std::to_string(i + 1) + ".blk";
    write_file(dir / ("f" + std::to_string(i) + ".blk"),
               "include \"" + next + "\"\ninclude \"" + next + "\"\n");
  }
  // The end of the chain, reached 2^21 = 2097152 times if every include were followed. A cycle
  // check can't help, since no file includes itself even indirectly.
  write_file(dir / "f21.blk", "v:i=1\n");
  DataBlock blk;
  {
    EngineLogCapture log;
    EXPECT_FALSE(blk.load((dir / "f0.blk").c_str()));
    EXPECT_TRUE(log.contains("too many include files")) << log.text();
  }
  // Bytes are bounded as well: 1 MiB of text included 70 times is over the limit.
  write_file(dir / "big.blk", "v:i=1\n" + std::string(1 << 20, ' ') + "\n");
  // Just one file of 1 MiB is on disk, but each include counts its bytes again. 70 statements are
  // few, so it is the sum of the text that must stop this load and not the number of files.
  std::string many;
  for (int i = 0; i < 70; i++) many += "include \"big.blk\"\n";
  write_file(dir / "many.blk", many);
  EngineLogCapture log;
  EXPECT_FALSE(blk.load((dir / "many.blk").c_str()));
  EXPECT_TRUE(log.contains("included text too large")) << log.text();
}

TEST(BlkIncludeTest, aTextLimitCountsTheTextAndEveryIncludeStatement)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  const std::string main = "include \"a.inc\"\nsub{ include \"b.inc\" }\n";
  const std::string a = "a:i=1\n" + std::string(400, ' ') + "\n", b = "b:i=2\ninclude \"a.inc\"\n";
  write_file(dir / "a.inc", a);
  write_file(dir / "b.inc", b); // includes a.inc a second time
  // a.inc is counted twice, once from main and once through b.inc: 39 + 407 + 22 + 407 = 875
  // bytes. With a limit of 874 the first three texts add up to 468 and pass, and the second a.inc
  // goes over.
  const int64_t whole = int64_t(main.size() + a.size() + b.size() + a.size());
  struct Case
  {
    const char *what;
    int64_t limit; // -1: no BlkTextLimit
    bool loads;
    const char *logged;
  };
  const Case cases[] = {
      {"without a limit", -1, true, nullptr},
      {"a limit that the text and all its includes meet exactly", whole, true, nullptr},
      {"one byte less: the second include of a.inc is refused", whole - 1, false, "included text too large"},
      {"a limit below the text itself", int64_t(main.size()) - 1, false, "text too large"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlock blk;
    EngineLogCapture log;
    bool ok;
    if (c.limit < 0)
      ok = blk.loadTextBytes(main.data(), int(main.size()), (dir / "main.blk").c_str());
    else
    {
      // The limit applies as long as this object lives, so it has to be in the same scope as the
      // load. The text comes from memory, yet it is given a path in the test folder so that its
      // includes can be found there.
      BlkTextLimit limit(c.limit);
      ok = blk.loadTextBytes(main.data(), int(main.size()), (dir / "main.blk").c_str());
    }
    EXPECT_EQ(ok, c.loads) << log.text();
    if (c.loads)
    {
      // This "a" can only have come from the second include of a.inc, the one inside b.inc, so the
      // last text counted was really read.
      EXPECT_EQ(blk.getBlockByName(blk.getNameId("sub"))->getInt("a", 0), 1);
    }
    if (c.logged)
    {
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
  }
  // The limit ends with its scope and is per thread.
  EXPECT_EQ(blk_text_limit(), -1);
}

TEST(BlkIncludeTest, manyIncludesOfARealConfigurationLoad)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  // Thousands of include statements and a few megabytes of included text.
  std::string main;
  // Each part holds one block of 2000 parameters. The bounds that stop runaway includes must leave
  // room for a load of this size.
  for (int i = 0; i < 50; i++)
  {
    std::string part = "part" + std::to_string(i) + "{\n";
    for (int j = 0; j < 2000; j++) part += "  value" + std::to_string(j) + ":i=" + std::to_string(j) + "\n";
    write_file(dir / ("parts/p" + std::to_string(i) + ".blk"), part + "}\n");
  }
  write_file(dir / "parts/leaf.blk", "leaf:i=1\n");
  // Every hundredth statement takes the next part, i / 100 running from 0 to 49; the others repeat
  // the leaf. That makes 50 blocks and 5000 - 50 = 4950 root parameters, all of them named "leaf".
  for (int i = 0; i < 5000; i++)
    main += i % 100 == 0 ? "include \"parts/p" + std::to_string(i / 100) + ".blk\"\n"
                         : "include \"parts/leaf.blk\"\n";
  write_file(dir / "main.blk", main);
  DataBlock blk;
  ASSERT_TRUE(blk.load((dir / "main.blk").c_str()));
  EXPECT_EQ(blk.paramCount(), 4950);
  ASSERT_EQ(blk.blockCount(), 50);
  EXPECT_EQ(blk.getBlock(49)->getInt("value1999", 0), 1999);
}

namespace
{
// Loads in a child process: 0 when the load failed with the message, 1 when it did not, -1 when the
// child did not end within the test's bound (the load blocked; the child is killed then).
int load_fails_promptly(const std::string &file, bool confined, const char *message)
{
  // The load runs in a child because a blocked open or an endless read could not be stopped from
  // inside the test. The child's result comes back as a number, so the log has to be checked in
  // there as well.
  return testRunInChild(
      [&]
      {
        DataBlockSwitches sw;
        DataBlock blk;
        EngineLogCapture log;
        const bool ok = confined ? blk_load_confined(blk, file.c_str()) : blk.load(file.c_str());
        // Reads as (!ok && contains) ? 0 : 1, so a load that fails with some other message counts
        // as wrong too.
        return !ok && log.contains(message) ? 0 : 1;
      });
}
} // namespace

TEST(BlkIncludeTest, anIncludeThatIsNoRegularFileFailsWithoutBlocking)
{
  TestTempDir dir;
  // Nobody ever writes to this pipe, so a plain open for reading would wait forever. The folder
  // can't be read as text, and /dev/zero would never reach an end.
  ASSERT_EQ(mkfifo((dir / "fifo.blk").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder.blk").c_str(), 0700), 0);
  for (const char *target : {"fifo.blk", "folder.blk", "/dev/zero"})
    for (bool confined : {false, true})
    {
      // A confined load refuses an absolute path for leaving the folder, with a different message,
      // so this pair would not test the opening of the file.
      if (confined && target[0] == '/') continue;
      SCOPED_TRACE(std::string(target) + (confined ? " confined" : ""));
      write_file(dir / "main.blk", std::string("a:i=1\ninclude \"") + target + "\"\n");
      EXPECT_EQ(load_fails_promptly(dir / "main.blk", confined, "can't open include file"), 0);
    }
}

TEST(BlkIncludeTest, blanksLineBreaksAndCommentsMayStandBeforeTheSemicolon)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "x.blk", "x:i=1\n");
  // The include at the end of y.blk has no ';': the one after the spliced text belongs to nothing and
  // must not be taken from the including file's text.
  write_file(dir / "y.blk", "y:i=2\ninclude \"x.blk\"");
  struct Case
  {
    const char *text;
    const char *error; // null: loads; else what follows "BLK error '<main.blk>',"
  } cases[] = {
      {"include \"x.blk\" /*c*/ ;\nz:i=3\n", nullptr},
      {"include \"x.blk\"\n;\nz:i=3\n", nullptr},
      {"include \"x.blk\" // note\n  /* more\n  */ ;\nz:i=3\n", nullptr},
      {"include \"x.blk\"\n\nz:i=3\n", nullptr},
      {"include \"y.blk\"\nz:i=3\n", nullptr},
      {"include \"x.blk\"\n;\nz:i 3\n", "3: expected '='"},
      {"include \"x.blk\" /* never closed ;\n", "3: unexpected EOF inside comment"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    write_file(dir / "main.blk", c.text);
    DataBlock blk;
    EngineLogCapture log;
    // One comparison serves both kinds of case: the load must succeed exactly when no error is
    // listed.
    EXPECT_EQ(blk.load((dir / "main.blk").c_str()), c.error == nullptr) << log.text();
    if (!c.error)
    {
      // In the y.blk case x comes through two levels of include. That z is present shows that the
      // text after the include was read on from the right place.
      EXPECT_EQ(blk.getInt("x", 0), 1);
      EXPECT_EQ(blk.getInt("z", 0), 3);
    }
    else
      EXPECT_TRUE(log.contains("BLK error '" + (dir / "main.blk") + "'," + c.error)) << log.text();
  }
}

TEST(BlkIncludeTest, confinedIncludesDoNotFollowLinksOutOfTheFolder)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "outside/secret.blk", "secret:t=\"s\"\n");
  write_file(dir / "content/sub/part.blk", "part:i=1\n");
  // The files are written first because symlink() doesn't create the folder the link goes into.
  // This link has an absolute target; the next one is relative and is resolved from content, where
  // the link itself lies.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "content/lnk").c_str()), 0);
  ASSERT_EQ(symlink("../outside/secret.blk", (dir / "content/file.blk").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "content/inside").c_str()), 0);
  write_file(dir / "content/viadir.blk", "include \"lnk/secret.blk\"\n");
  write_file(dir / "content/viafile.blk", "include \"file.blk\"\n");
  write_file(dir / "content/nested.blk", "include \"sub/up.blk\"\n");
  // Combines both ways out: ".." from content/sub and then the link. The test asks only that the
  // load fails, not which of the two stops it.
  write_file(dir / "content/sub/up.blk", "include \"../lnk/secret.blk\"\n");
  write_file(dir / "content/ok.blk", "include \"inside/part.blk\"\n");

  for (const char *name : {"content/viadir.blk", "content/viafile.blk"})
  {
    SCOPED_TRACE(name);
    DataBlock blk;
    ASSERT_TRUE(blk.load((dir / name).c_str())) << "unconfined loads follow links";
    EngineLogCapture log;
    EXPECT_FALSE(blk_load_confined(blk, (dir / name).c_str()));
    // The unconfined load just before put "secret" into this same block, so the check also shows
    // that the failed load cleared it.
    EXPECT_EQ(blk.getNameId("secret"), -1);
    // Not the message for a path that leaves the folder: these paths have no ".." and look
    // harmless as text, so the refusal comes when the file is opened.
    EXPECT_TRUE(log.contains("can't open include file")) << log.text();
  }
  DataBlock blk;
  EXPECT_FALSE(blk_load_confined(blk, (dir / "content/nested.blk").c_str()));
  // A link that stays inside the folder is fine where the kernel resolves paths beneath a folder.
  if (!blk_load_confined(blk, (dir / "content/ok.blk").c_str())) GTEST_SKIP() << "links inside refused too";
  // Reached only where such links are accepted; elsewhere the test is skipped, since refusing
  // every link is allowed too.
  EXPECT_EQ(blk.getInt("part", 0), 1);
}
