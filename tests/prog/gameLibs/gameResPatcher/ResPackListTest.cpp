/*
 * Checks load_res_pack_list, which reads a list file and loads the packs it names into one table
 * for GRP and one for DxP packs. A pack that is refused, too short or missing is logged and left
 * out while the others still load. A list that cannot be read, or a cancelled run, makes the whole
 * call fail.
 */
#include "respatchFixtures.h"

#include "gameLibs/gameResPatcher/internal/resPackList.h"

#include "engine2/osApiWrappers/dagFile.h"

using namespace respatch_test;

namespace
{
class ResPackListTest : public RespatchTest
{
protected:
  // With a null folder, pack names are resolved against the list's own folder. headers_only reads
  // the small cache file beside each pack instead of the pack itself.
  bool load(const std::string &list, const char *folder, bool headers_only, bool allow_v1,
            IGameResPatchProgressBar *pbar = nullptr)
  {
    return load_res_pack_list(list.c_str(), folder, grp, dxp, headers_only, pbar, allow_v1);
  }
  DynTab<GrpBinData> grp;
  DynTab<DxpBinData> dxp;
};

TEST_F(ResPackListTest, packNamesOutsideTheResourceFolderAreRefused)
{
  const std::string res = fixture("lists/res");
  ASSERT_TRUE(load(res + "/resPacks.blk", nullptr, false, true)) << log.text();
  // Only the safe names load; the valid packs placed outside the resource folder are never reached.
  ASSERT_EQ(grp.size(), 1);
  EXPECT_EQ(grp[0].packName, res + "/grp/ok.grp");
  ASSERT_EQ(dxp.size(), 1);
  // The pack has version 1 and is here only because allow_v1 is true; the next test loads the same
  // list without it and gets no DxP pack.
  EXPECT_EQ(dxp[0].version, 1);
  // Drive letters and backslashes are refused on this platform as well, and so is an empty name.
  for (const char *name :
       {"../outside.grp", "/abs.grp", "c:/x.grp", "grp/../../x.grp", "grp\\..\\..\\y.grp", ""})
    EXPECT_TRUE(log.contains(std::string("[E] refused pack name <") + name +
                             ">: not a relative path inside the resource folder\n"))
        << name << "\n"
        << log.text();
  // A file too short for its head, and a missing file, are left out; the list still loads.
  EXPECT_TRUE(log.contains("[E] failed to read " + res + "/grp/short.grp: read error at ")) << log.text();
  EXPECT_TRUE(log.contains("[E] failed to open " + res + "/grp/missing.grp\n")) << log.text();
  EXPECT_TRUE(log.contains("loaded 1 grp(s) and 1 dxp(s) from " + res + "/resPacks.blk\n")) << log.text();
}

TEST_F(ResPackListTest, headersAreReadFromCacheBinAndNamedAfterThePack)
{
  const std::string res = fixture("lists/res");
  // Folder given without a slash; version 1 refused as a new header.
  ASSERT_TRUE(load(res + "/resPacks.blk", res.c_str(), true, false));
  ASSERT_EQ(grp.size(), 1);
  EXPECT_EQ(grp[0].packName, res + "/grp/ok.grp");
  // Only the cache file is read, yet the size is that of the full pack, because it is taken from
  // the pack's head stored there.
  EXPECT_EQ(grp[0].totalSize, int64_t(read_file(res + "/grp/ok.grp").size()));
  EXPECT_EQ(dxp.size(), 0);
  EXPECT_TRUE(log.contains("[E] failed to open " + res + "/grp/missing.grpcache.bin\n")) << log.text();
}

TEST_F(ResPackListTest, listThatDoesNotLoadOrIsCancelledLoadsNothing)
{
  const std::string res = fixture("lists/res");
  EXPECT_FALSE(load(res + "/nothere.blk", nullptr, false, true));
  EXPECT_TRUE(log.contains("[E] cannot load res pack list: " + res + "/nothere.blk\n")) << log.text();
  // The list's includes may not leave its folder.
  EXPECT_FALSE(load(res + "/include.blk", nullptr, false, true));
  EXPECT_TRUE(log.contains("[E] cannot load res pack list: " + res + "/include.blk\n")) << log.text();

  RecordingBar bar;
  // The loader is called directly here, so the test itself enters stage 0, the stage for which the
  // cancel is set.
  bar.resetProgress(0);
  bar.cancelIn(0, 0);
  EXPECT_FALSE(load(res + "/resPacks.blk", nullptr, false, true, &bar));
  EXPECT_EQ(grp.size() + dxp.size(), 0);
}

TEST_F(ResPackListTest, packPathOverTheFileLayerLimitIsRefused)
{
  // The name is a proper relative path and passes the name check, but it is longer than the limit
  // even before the folder is put in front. ok.grp comes after it in the list and must still load.
  const std::string longName = std::string(DF_MAX_PATH_LEN, 'p') + ".grp";
  write_file(tmp.file("list.blk"), "gameResPacks{\n  pack:t=\"" + longName + "\"\n  pack:t=\"ok.grp\"\n}\n");
  write_file(tmp.file("ok.grp"), read_file(fixture("lists/res/grp/ok.grp")));
  ASSERT_TRUE(load(tmp.file("list.blk"), nullptr, false, true));
  EXPECT_EQ(grp.size(), 1);
  EXPECT_TRUE(log.contains("[E] refused pack path " + tmp.path() + "/" + longName + ": longer than 4095"))
      << log.text();
}
} // namespace
