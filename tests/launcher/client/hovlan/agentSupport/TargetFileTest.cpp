// The target file of a game: its name and exact bytes, what the agent reads back from it, and the
// values it refuses.
#include "hovlan/agentSupport/tsAgent.h"

#include "engine2/ioSys/dataBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct TextCase
{
  const char *name;
  std::string folder, project, tag, params;
  std::string expected;
};

TEST(TargetFileTest, textHasTheLinesInOrderWithoutFinalLineFeed)
{
  const TextCase cases[] = {
      {"no tag: four lines", "/games/Galeward", "galeward", "", "",
       "folder:t=\"/games/Galeward\"\nproject:t=\"galeward\"\nexecute:t=\"/opt/vornak/hovlan\"\n"
       "bg_parameter:t=\"-background\""},
      {"tag: five lines", "/games/Galeward", "galeward", "pack_hq", "",
       "folder:t=\"/games/Galeward\"\nproject:t=\"galeward\"\nexecute:t=\"/opt/vornak/hovlan\"\n"
       "bg_parameter:t=\"-background\"\ntag:t=\"pack_hq\""},
      {"tag and params: six lines", "/games/Galeward", "galeward", "pack_hq", "-x 1",
       "folder:t=\"/games/Galeward\"\nproject:t=\"galeward\"\nexecute:t=\"/opt/vornak/hovlan\"\n"
       "bg_parameter:t=\"-background\"\ntag:t=\"pack_hq\"\nparams:t=\"-x 1\""},
      {"params without tag", "/g", "p", "", "-x",
       "folder:t=\"/g\"\nproject:t=\"p\"\nexecute:t=\"/opt/vornak/hovlan\"\nbg_parameter:t=\"-background\"\n"
       "params:t=\"-x\""},
      {"'~' and '\"' escaped, other bytes kept", "/home/u/Games/Ga~le \"ward\"", "p~\"q'", "t~n", "",
       "folder:t=\"/home/u/Games/Ga~~le "
       "~\"ward~\"\"\nproject:t=\"p~~~\"q'\"\nexecute:t=\"/opt/vornak/hovlan\"\n"
       "bg_parameter:t=\"-background\"\ntag:t=\"t~~n\""},
  };
  for (const TextCase &c : cases)
  {
    std::string text;
    ASSERT_TRUE(tsAgentTargetText(c.folder, c.project, "/opt/vornak/hovlan", c.tag, c.params, text))
        << c.name;
    EXPECT_EQ(text, c.expected) << c.name;

    // The agent reads the same values back.
    DataBlock blk;
    ASSERT_TRUE(blk.loadTextBytes(text.data(), int(text.size()), "target.blk")) << c.name;
    EXPECT_STREQ(blk.getStr("folder", "?"), c.folder.c_str()) << c.name;
    EXPECT_STREQ(blk.getStr("project", "?"), c.project.c_str()) << c.name;
    EXPECT_STREQ(blk.getStr("execute", "?"), "/opt/vornak/hovlan") << c.name;
    EXPECT_STREQ(blk.getStr("bg_parameter", "?"), "-background") << c.name;
    EXPECT_STREQ(blk.getStr("tag", ""), c.tag.c_str()) << c.name;
    EXPECT_STREQ(blk.getStr("params", ""), c.params.c_str()) << c.name;
  }
}

TEST(TargetFileTest, valuesWithLineBreaksOrZeroBytesAreRefused)
{
  // Each field in turn gets the bad byte; the others are fine.
  for (const std::string &bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)})
  {
    for (int field = 0; field < 5; field++)
    {
      std::string v[5] = {"/g", "p", "/opt/hovlan", "t", "-x"};
      v[field] = bad;
      std::string text = "unchanged";
      EXPECT_FALSE(tsAgentTargetText(v[0], v[1], v[2], v[3], v[4], text)) << "field " << field;
    }
  }
}

TEST(TargetFileTest, nameIsTheSha1OfTheFolderPath)
{
  // Expected digests from Python: hashlib.sha1(path.encode()).hexdigest().
  const std::pair<const char *, const char *> cases[] = {
      {"/games/Galeward", "d99e2570b3eb341c88acaf96ef5007dfaf9ef5bc.blk"},
      {"/games/Galeward/", "d99e2570b3eb341c88acaf96ef5007dfaf9ef5bc.blk"}, // the separator is dropped
      // A '\\' is a character of the folder's name, as the system names it: another folder, another file.
      {"/games/Back\\Slash", "439bb0495bbb8da79ea86ddc901b86108ddeda8f.blk"},
      {"/home/u/Games/Ga~le \"ward\"", "26b32058a0f0bfadee91732a9d76ffb9495f7d58.blk"},
      {"/games/Галеворд", "79307b125b0bc830eb7f47992874df149f2ffa95.blk"},
  };
  for (const auto &[folder, name] : cases) EXPECT_EQ(tsAgentTargetFileName(folder), name) << folder;
  // Letter case is kept: another spelling is another file.
  EXPECT_NE(tsAgentTargetFileName("/games/galeward"), tsAgentTargetFileName("/games/Galeward"));
}
} // namespace
