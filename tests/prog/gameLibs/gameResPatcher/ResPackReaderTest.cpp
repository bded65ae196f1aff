/*
 * Checks the readers of GRP and DxP packs on good and damaged files: the tables they fill, the
 * search by name and the code logged by each table check. The expected size passed to a loader
 * decides its mode: the file's length for an installed pack, or -1 for a new header that comes
 * without its data. A broken table fails the whole load, while a single resource or texture that
 * points outside the data is emptied and the others stay usable.
 */
#include "respatchFixtures.h"

#include "gameLibs/gameResPatcher/internal/dxpBinData.h"
#include "gameLibs/gameResPatcher/internal/grpBinData.h"

#include "engine2/ioSys/fileIoLoad.h"

using namespace respatch_test;

namespace
{
class ResPackReaderTest : public RespatchTest
{
protected:
  // Loads a fixture pack as the list loader does: expected size the file's length, or -1 for a header.
  static bool loadGrp(GrpBinData &d, const std::string &name, bool as_header = false)
  {
    FullFileLoadCB cb(fixture(name).c_str());
    const int64_t len = df_length(cb.fileHandle);
    // The last argument is the real file length in both modes, so table sizes can be checked
    // against the file even for a header.
    return load_grp_bin_data(d, cb, as_header ? -1 : len, len);
  }
  static bool loadDxp(DxpBinData &d, const std::string &name, bool as_header = false, bool allow_v1 = true)
  {
    FullFileLoadCB cb(fixture(name).c_str());
    const int64_t len = df_length(cb.fileHandle);
    return load_dxp_bin_data(d, cb, as_header ? -1 : len, len, allow_v1);
  }
};

TEST_F(ResPackReaderTest, everyTableCheckReportsItsOwnCode)
{
  const struct
  {
    const char *file;
    int code;
  } cases[] = {
      {"grp_229.grp", 229},
      {"grp_229_small_block.grp", 229},
      {"grp_232.grp", 232},
      {"grp_232_before.grp", 232},
      {"grp_232_long.grp", 232},
      {"grp_235.grp", 235},
      {"grp_238.grp", 238},
      {"grp_242.grp", 242},
      {"grp_246.grp", 246},
      {"grp_248.grp", 248},
      {"grp_251.grp", 251},
      {"dxp_372.dxp", 372},
      {"dxp_372_small_block.dxp", 372},
      {"dxp_375.dxp", 375},
      {"dxp_379.dxp", 379},
      {"dxp_382.dxp", 382},
      {"dxp_382_count.dxp", 382},
      {"dxpv1_293.dxp", 293},
      {"dxpv1_293_small_block.dxp", 293},
      {"dxpv1_296.dxp", 296},
      {"dxpv1_300.dxp", 300},
      {"dxpv1_303.dxp", 303},
      {"dxpv1_303_count.dxp", 303},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.file);
    log.clear();
    const std::string name = std::string("corrupt/") + c.file;
    bool loaded;
    // The file name selects the reader; the DxP files do not contain "grp".
    if (name.find("grp") != std::string::npos)
    {
      GrpBinData d;
      loaded = loadGrp(d, name);
    }
    else
    {
      DxpBinData d;
      loaded = loadDxp(d, name);
    }
    EXPECT_FALSE(loaded);
    // The code in brackets identifies the check that failed, so a file caught by a different check
    // than intended fails the test.
    EXPECT_TRUE(
        log.contains("[E] file is corrupted: " + fixture(name) + " (" + std::to_string(c.code) + ")\n"))
        << log.text();
  }
}

TEST_F(ResPackReaderTest, grpPackGivesItsResourcesNamesAndHeaderImage)
{
  GrpBinData d;
  ASSERT_TRUE(loadGrp(d, "corrupt/good.grp"));
  const std::string file = read_file(fixture("corrupt/good.grp"));
  EXPECT_EQ(d.packName, fixture("corrupt/good.grp"));
  EXPECT_EQ(d.totalSize, int64_t(file.size()));
  ASSERT_EQ(d.res.size(), 3u);
  EXPECT_STREQ(d.resName(0), "a");
  EXPECT_STREQ(d.resName(1), "bb");
  // A resource may have no name; it still has data and a size, so callers must expect null here.
  EXPECT_EQ(d.resName(2), nullptr);
  EXPECT_EQ(d.res[0].size, 40);
  EXPECT_EQ(d.res[1].size, 24);
  EXPECT_EQ(d.res[2].size, 8);
  // Offsets count from the start of the file, not from the start of the data.
  EXPECT_EQ(file.substr(d.res[1].ofs, 24), data(2, 24));
  // The header image: the first 16 + H bytes, then zeros up to a multiple of 16 (the data starts there).
  ASSERT_EQ(d.hdrImage.size() % 16, 0u);
  EXPECT_EQ(d.hdrImage.size(), size_t(d.res[0].ofs));
  // The head takes 16 bytes and the table block follows. A block of 100 bytes would give 116,
  // padded with 12 zeros to 128.
  const size_t hdr = 16 + d.block.size();
  EXPECT_EQ(std::string(d.hdrImage.begin(), d.hdrImage.begin() + hdr), file.substr(0, hdr));
  EXPECT_EQ(std::string(d.hdrImage.begin() + hdr, d.hdrImage.end()),
            std::string(d.hdrImage.size() - hdr, '\0'));

  EXPECT_EQ(d.findRes("bb"), 1);
  EXPECT_EQ(d.findRes("b"), -1);
  // The unnamed third resource must not be found through an empty name.
  EXPECT_EQ(d.findRes(""), -1);
  EXPECT_EQ(d.findRes(nullptr), -1);
  EXPECT_FALSE(log.contains("[W]")) << log.text();

  GrpBinData game;
  ASSERT_TRUE(loadGrp(game, "game/res/grp/a.grp"));
  EXPECT_EQ(game.findRes("dup"), 5) << "a duplicated name finds its first resource";
  EXPECT_EQ(game.findRes("r2"), 1);
}

TEST_F(ResPackReaderTest, grpLengthMustMatchOnlyForPacksOfTheGameFolder)
{
  GrpBinData pack, header;
  EXPECT_FALSE(loadGrp(pack, "corrupt/grp_plus_one.grp"));
  // The loader refuses the pack but logs nothing, since a pack of another length is simply treated
  // as not usable.
  EXPECT_EQ(log.text(), "") << "a size mismatch is not an error";
  ASSERT_TRUE(loadGrp(header, "corrupt/grp_plus_one.grp", true));
  // The file is one byte longer than its head says. For a header the total comes from the head, so
  // it is one less than the file's length.
  EXPECT_EQ(header.totalSize, int64_t(read_file(fixture("corrupt/grp_plus_one.grp")).size()) - 1);
}

TEST_F(ResPackReaderTest, grpResourcesOutsideTheirDataAreKeptEmpty)
{
  const std::string good = read_file(fixture("corrupt/good.grp"));
  const struct
  {
    const char *file;
    // The indices of the resources expected to be emptied; the test also checks that the remaining
    // ones are not.
    std::vector<int> emptied;
  } cases[] = {
      {"grp_res_in_header.grp", {0}},   // offset inside the table block
      {"grp_res_in_padding.grp", {0}},  // offset in the zeros that pad the header image
      {"grp_res_past_end.grp", {1, 2}}, // the last one starts past the end, so the one before ends there
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.file);
    log.clear();
    GrpBinData d;
    ASSERT_TRUE(loadGrp(d, std::string("corrupt/") + c.file));
    for (int i = 0; i < 3; i++)
    {
      const bool emptied = std::find(c.emptied.begin(), c.emptied.end(), i) != c.emptied.end();
      // Both fields are cleared, so an emptied resource cannot lead to a read at a bad offset.
      EXPECT_EQ(d.res[i].size == 0 && d.res[i].ofs == 0, emptied) << i;
      EXPECT_EQ(log.contains("corrupted res " + std::to_string(i) + " <"), emptied) << log.text();
    }
  }
  // A resource ends where the next one starts, and the last one at the end of the pack. This one
  // starts 4 bytes past that end, which gives the size -4.
  EXPECT_TRUE(log.contains("[W] " + fixture("corrupt/grp_res_past_end.grp") +
                           ": corrupted res 2 <>  ofs=" + std::to_string(good.size() + 4) + " sz=-4\n"))
      << log.text();
}

TEST_F(ResPackReaderTest, sizesReadFromTheFileAreBoundedBeforeAnyAllocation)
{
  GrpBinData d;
  EXPECT_FALSE(loadGrp(d, "corrupt/grp_huge_block.grp"));
  // 4294967280 is 2^32 - 16, so adding the 16-byte head in 32 bits would wrap to 0 and pass a size
  // check. The comparison needs wider numbers.
  EXPECT_TRUE(log.contains("header block of 4294967280 bytes does not fit the file")) << log.text();
  EXPECT_TRUE(d.block.empty());

  GrpBinData shortPack;
  // A file that ends within its head raises an exception from the stream instead of returning
  // false, so callers have to handle both.
  EXPECT_THROW(loadGrp(shortPack, "corrupt/grp_short.grp"), IGenLoad::LoadException);

  // A name of 2047 characters ends within 2048 bytes; one of 3000 does not (grp_232_long, above).
  GrpBinData longName;
  ASSERT_TRUE(loadGrp(longName, "corrupt/grp_name_2047.grp"));
  EXPECT_EQ(strlen(longName.resName(0)), 2047u);
}

TEST_F(ResPackReaderTest, dxpPackGivesItsTexturesInTableOrder)
{
  DxpBinData d;
  ASSERT_TRUE(loadDxp(d, "corrupt/dxp_good.dxp"));
  const std::string file = read_file(fixture("corrupt/dxp_good.dxp"));
  EXPECT_EQ(d.version, 2);
  EXPECT_EQ(d.totalSize, int64_t(file.size()));
  // Unlike a GRP header image, this one has no padding after the table block.
  EXPECT_EQ(std::string(d.hdrImage.begin(), d.hdrImage.end()), file.substr(0, 16 + d.block.size()));
  ASSERT_EQ(d.tex.size(), 3u);
  EXPECT_STREQ(d.texName(0), "a");
  EXPECT_STREQ(d.texName(1), "b");
  EXPECT_EQ(d.texName(2), nullptr);
  EXPECT_EQ(d.tex[1].size, 13);
  EXPECT_EQ(file.substr(d.tex[1].ofs, 13), data(5, 13));
  // Offsets are multiples of 8 although sizes need not be: this texture has 13 bytes, so gaps can
  // lie between textures.
  EXPECT_EQ(d.tex[1].ofs % 8, 0u);
  EXPECT_EQ(d.tex[2].format, 0x35545844u);
  EXPECT_EQ(d.tex[2].dim[0], 2);
  // Textures a and b count as the same kind despite their different names.
  EXPECT_TRUE(d.sameKind(0, d, 1));
  EXPECT_FALSE(d.sameKind(0, d, 2));

  // As a header (no file length) the total is the end of the last texture, which is the file's end.
  DxpBinData header;
  ASSERT_TRUE(loadDxp(header, "corrupt/dxp_good.dxp", true));
  EXPECT_EQ(header.totalSize, int64_t(file.size()));
}

TEST_F(ResPackReaderTest, dxpVersion1LoadsOnlyFromTheGameFolderAsVersion2Records)
{
  DxpBinData v1, v2;
  ASSERT_TRUE(loadDxp(v1, "corrupt/dxpv1_good.dxp"));
  ASSERT_TRUE(loadDxp(v2, "corrupt/dxp_good.dxp"));
  EXPECT_EQ(v1.version, 1);
  // A version 1 pack serves only as a source of old data, so no header image is kept for it.
  EXPECT_TRUE(v1.hdrImage.empty());
  ASSERT_EQ(v1.tex.size(), v2.tex.size());
  for (int i = 0; i < int(v1.tex.size()); i++)
  {
    SCOPED_TRACE(i);
    EXPECT_STREQ(v1.texName(i) ? v1.texName(i) : "-", v2.texName(i) ? v2.texName(i) : "-");
    EXPECT_EQ(v1.tex[i].size, v2.tex[i].size);
    // Textures can be compared across the two versions, because version 1 entries are converted
    // while loading.
    EXPECT_TRUE(v1.sameKind(i, v2, i));
  }
  const std::string file = read_file(fixture("corrupt/dxpv1_good.dxp"));
  EXPECT_EQ(file.substr(v1.tex[0].ofs, 24), data(4, 24));

  DxpBinData refused;
  EXPECT_FALSE(loadDxp(refused, "corrupt/dxpv1_good.dxp", true, false));
  EXPECT_FALSE(loadDxp(refused, "corrupt/dxp_version3.dxp"));
  // Neither a refused version 1 nor an unknown version is reported as an error.
  EXPECT_EQ(log.text(), "");
}

TEST_F(ResPackReaderTest, dxpTexturesOutsideTheirDataAreKeptEmpty)
{
  for (const char *prefix : {"dxp", "dxpv1"})
  {
    SCOPED_TRACE(prefix);
    const std::string inHeader = std::string("corrupt/") + prefix + "_tex_in_header.dxp";
    const std::string pastEnd = std::string("corrupt/") + prefix + "_tex_past_end.dxp";
    for (bool asHeader : {false, true})
    {
      // Version 1 is refused as a header, so that combination has nothing to load.
      if (asHeader && std::string(prefix) == "dxpv1") continue;
      DxpBinData d;
      ASSERT_TRUE(loadDxp(d, inHeader, asHeader));
      EXPECT_EQ(d.tex[0].size, 0) << "data inside the header is never copied, header or not";
      // The texture after the bad one keeps its size, so one bad entry does not spoil its
      // neighbour.
      EXPECT_EQ(d.tex[1].size, 13);
    }
    log.clear();
    DxpBinData pack;
    ASSERT_TRUE(loadDxp(pack, pastEnd));
    // With the real file length known, a texture that ends beyond it is emptied.
    EXPECT_EQ(pack.tex[0].size, 0);
    EXPECT_EQ(pack.tex[0].ofs, 0u);
    EXPECT_TRUE(log.contains("[W] " + fixture(pastEnd) + ": corrupted tex 0 <a>  ofs=")) << log.text();
  }
  // As a new header the pack simply ends later.
  DxpBinData header;
  ASSERT_TRUE(loadDxp(header, "corrupt/dxp_tex_past_end.dxp", true));
  EXPECT_EQ(header.tex[0].size, 24);
  // Without a file length the total is derived from the textures, here the offset of texture 0
  // plus its 24 bytes, so nothing can lie past the end.
  EXPECT_EQ(header.totalSize, int64_t(header.tex[0].ofs) + 24);
}

TEST_F(ResPackReaderTest, textureIsFoundByItsNameWithoutOptionsOnly)
{
  DxpBinData t1, t2;
  ASSERT_TRUE(loadDxp(t1, "game/res/tex/t1.dxp.bin"));
  ASSERT_TRUE(loadDxp(t2, "game/res/tex/t2.dxp.bin"));
  // Turns an index back into the installed name, so a failed case shows which texture was found
  // instead of a bare number.
  auto name_of = [&](int i) { return std::string(i >= 0 ? t1.texName(i) : "<none>"); };
  const struct
  {
    const char *stem;
    const char *found;
  } cases[] = {
      {"grass", "grass"},    // not "grass2", which sorts between "grass" and "grass?..."
      {"grass2", "grass2"},  //
      {"leaf", "leaf?Am"},   // an installed name with options
      {"sky", "sky"},        //
      {"gras", "<none>"},    // a prefix of a name is not the name
      {"lea", "<none>"},     //
      {"leaf?Am", "<none>"}, // stems never hold '?'
      {"", "<none>"},        //
      {"zzz", "<none>"},     //
  };
  // A match needs the whole part before '?' to be equal. '2' is 0x32 and '?' is 0x3F, so "grass2"
  // sorts before "grass?..." and a search cannot rely on the entry right after the plain name.
  for (const auto &c : cases) EXPECT_EQ(name_of(t1.findTex(c.stem)), c.found) << c.stem;
  EXPECT_EQ(t1.findTex(nullptr), -1);
  EXPECT_EQ(t2.findTex("rock"), -1) << "\"rock2\" does not match \"rock\"";
  EXPECT_EQ(t2.findTex("rock2"), 0);
}
} // namespace
