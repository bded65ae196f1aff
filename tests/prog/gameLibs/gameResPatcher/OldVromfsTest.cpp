/*
 * Checks that transcode_old_vromfs_dump turns an archive file in the old layout into an image the
 * engine's loader accepts, with the same files in it, and that it refuses other input without
 * touching the destination.
 */
#include "respatchFixtures.h"

#include "gameLibs/gameResPatcher/internal/oldVromfs.h"

#include "engine2/ioSys/vromfsLoad.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/vromfs.h"

using namespace respatch_test;

namespace
{
using OldVromfsTest = RespatchTest;

TEST_F(OldVromfsTest, oldLayoutBecomesALoadableImageWithTheSameFiles)
{
  std::vector<uint8_t> img;
  ASSERT_TRUE(transcode_old_vromfs_dump(img, fixture("corrupt/old_good.vrfs").c_str()));
  ASSERT_GE(img.size(), 48u);
  EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "VRFs");
  // The length is explicit because the text begins with two zero bytes.
  EXPECT_EQ(std::string(img.begin() + 4, img.begin() + 8), std::string("\0\0PC", 4)) << "the old word at 4";

  VromfsImage *loaded = load_vromfs_dump_from_mem(img.data(), int64_t(img.size()), main_allocator);
  ASSERT_NE(loaded, nullptr);
  add_vromfs(loaded, true, "oldvrfs/");
  auto file = [](const char *name)
  {
    VromfsFileData d = vromfs_find_file(name);
    // A file that is not found gives a marker text, so the empty string expected for empty.bin
    // proves that the file exists with size 0.
    return d.data ? std::string(d.data, size_t(d.size)) : std::string("<missing>");
  };
  EXPECT_EQ(file("oldvrfs/res/respacks.blk"), "x:i=1\n");
  EXPECT_EQ(file("oldvrfs/res/a.grpcache.bin"), data(9, 40));
  EXPECT_EQ(file("oldvrfs/res/empty.bin"), "");
  // The image is unmounted before its memory is freed, or later look-ups could still reach it. It
  // goes back to the allocator it was loaded with.
  remove_vromfs(loaded);
  main_allocator->free(loaded);
}

TEST_F(OldVromfsTest, damagedOrForeignImagesAreRefusedWithoutChangingTheDestination)
{
  for (const char *name :
       {"corrupt/old_word12.vrfs", "corrupt/old_name_past.vrfs", "corrupt/old_data_past.vrfs",
        "corrupt/old_table_past.vrfs", "corrupt/old_size_past.vrfs", "corrupt/old_overlap.vrfs",
        "v2.vromfs.bin", "corrupt/missing.vrfs"})
  {
    SCOPED_TRACE(name);
    // The destination starts with known bytes, so even a partial write before the refusal would
    // show. v2.vromfs.bin is a valid image, but in the new layout.
    std::vector<uint8_t> dest = {1, 2, 3};
    EXPECT_FALSE(transcode_old_vromfs_dump(dest, fixture(name).c_str()));
    EXPECT_EQ(dest, (std::vector<uint8_t>{1, 2, 3}));
  }
  std::vector<uint8_t> dest;
  EXPECT_FALSE(transcode_old_vromfs_dump(dest, nullptr));
}
} // namespace
