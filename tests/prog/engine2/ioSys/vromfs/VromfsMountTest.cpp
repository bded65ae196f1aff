/*
 * Checks how names lead to files inside mounted images: folding of spellings, mount order, mount
 * folders, base paths, the limit of the mount table and lookups that run during mounting. The
 * tests put images into the table, then ask for a name either directly with vromfs_find_file or
 * through the df layer with df_read_all, and compare the bytes or the image that answered. Images
 * added with mount() are noted for the base class's TearDown, while tests that call add_vromfs
 * themselves pair it with remove_vromfs.
 */
#include "vromfsFixtures.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/fatalSeam.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"

#include <atomic>
#include <string.h>
#include <thread>

using namespace vromfs_test;

namespace
{
class VromfsMountTest : public VromfsTest
{
protected:
  void SetUp() override
  {
    VromfsTest::SetUp();
    main = load("raw_md5.vromfs");
    front = load("front.vromfs");
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use both images
    // without checking them again.
    ASSERT_TRUE(main && front);
  }
  // Both images hold config/a.blk, with x:i=1 in main and x:i=2 in front, so the content read
  // tells which one answered. As fixture members they are freed only after TearDown has emptied
  // the mount table.
  ImagePtr main, front;
};

TEST_F(VromfsMountTest, namesAreNormalisedBeforeTheLookup)
{
  mount(main.get());
  for (const char *name : {"config/a.blk", "/Config/A.BLK", "./config//a.blk", "config/../config/a.blk"})
  {
    SCOPED_TRACE(name);
    VromfsImage *where = nullptr;
    VromfsFileData d = vromfs_find_file(name, &where);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(std::string(d.data, size_t(d.size)), "x:i=1\n");
    EXPECT_EQ(where, main.get());
  }
  // A name that is just the beginning of an entry, a folder and a null name are misses, told by
  // null data.
  EXPECT_EQ(vromfs_find_file("config/a.bl").data, nullptr);
  EXPECT_EQ(vromfs_find_file("config").data, nullptr);
  EXPECT_EQ(vromfs_find_file(nullptr).data, nullptr);
}

TEST_F(VromfsMountTest, emptyFileHasDataAndOpensEmpty)
{
  mount(main.get());
  VromfsFileData d = vromfs_find_file("empty.bin");
  // For an image held in memory null data means "not found", so an empty file needs a non-null
  // pointer beside its size of 0.
  EXPECT_NE(d.data, nullptr);
  EXPECT_EQ(d.size, 0);
  file_ptr_t fp = df_open("empty.bin", DF_READ);
  ASSERT_NE(fp, nullptr);
  char c;
  EXPECT_EQ(df_read(fp, &c, 1), 0);
  EXPECT_EQ(df_length(fp), 0);
  df_close(fp);
}

TEST_F(VromfsMountTest, imageMountedAtFrontWinsOverEarlierMounts)
{
  mount(main.get());
  mount(front.get());
  EXPECT_EQ(df_read_all("config/a.blk"), "x:i=1\n"); // appended: the earlier mount wins
  EXPECT_EQ(df_read_all("front_only.txt"), "front\n");
  unmount(front.get());
  mount(front.get(), true);
  EXPECT_EQ(df_read_all("config/a.blk"), "x:i=2\n");
  unmount(front.get());
  EXPECT_EQ(df_read_all("config/a.blk"), "x:i=1\n");
  EXPECT_EQ(df_read_all("front_only.txt", DF_READ | DF_VROMFS_ONLY | DF_IGNORE_MISSING), "<missing>");
}

TEST_F(VromfsMountTest, mountFolderIsCopiedAndHandedBackUnchanged)
{
  // The leading blank, the capitals, the backslash and the doubled slash must all fold away: the
  // files are served below res/sub/.
  char folder[] = " Res\\Sub//";
  add_vromfs(main.get(), false, folder);
  EXPECT_STREQ(folder, " Res\\Sub//");
  EXPECT_EQ(df_read_all("res/sub/config/a.blk"), "x:i=1\n");
  EXPECT_EQ(df_read_all("RES/Sub/readme.txt"), "hello vromfs\n");
  EXPECT_EQ(vromfs_find_file("config/a.blk").data, nullptr);
  EXPECT_EQ(vromfs_find_file("res/config/a.blk").data, nullptr);
  // EXPECT_EQ compares addresses here, so the caller's own pointer must come back, not a pointer
  // to the folded copy.
  EXPECT_EQ(remove_vromfs(main.get()), folder);
  EXPECT_EQ(vromfs_find_file("res/sub/config/a.blk").data, nullptr);
}

TEST_F(VromfsMountTest, anAbsoluteMountFolderServesAbsoluteNames)
{
  ASSERT_TRUE(register_base_path("/Vn-Abs-Root/"));
  mount(main.get(), false, "/vn-abs-root/Pack/");
  EXPECT_EQ(df_read_all("/vn-abs-root/pack/config/a.blk"), "x:i=1\n");
  EXPECT_EQ(df_read_all("pack/readme.txt"), "hello vromfs\n"); // through the base path
  EXPECT_TRUE(df_base_path_in_image(0));
  unmount(main.get());
  EXPECT_FALSE(df_base_path_in_image(0));
}

TEST_F(VromfsMountTest, basePathsLeadIntoImagesMountedBelowThem)
{
  ASSERT_TRUE(register_base_path("/nonexistent-vn-root/"));
  ASSERT_TRUE(register_base_path("GameDir/")); // capitals: names are folded before the lookup
  EXPECT_FALSE(df_base_path_in_image(1));
  mount(main.get(), false, "gamedir/pack/");
  // The flag belongs to one base path: "gamedir/pack/" lies below entry 1, "GameDir/", and not
  // below entry 0.
  EXPECT_FALSE(df_base_path_in_image(0));
  EXPECT_TRUE(df_base_path_in_image(1));
  EXPECT_EQ(df_read_all("pack/config/a.blk"), "x:i=1\n");
  EXPECT_TRUE(file_exists("pack/readme.txt"));
  VromfsImage *where = nullptr;
  EXPECT_NE(vromfs_find_file_in_base_paths("pack/readme.txt", &where).data, nullptr);
  EXPECT_EQ(where, main.get());
  unmount(main.get());
  EXPECT_FALSE(df_base_path_in_image(1));
  EXPECT_FALSE(file_exists("pack/readme.txt"));
}

TEST_F(VromfsMountTest, lookupSeamIsInstalledOnlyWhileSomethingIsMounted)
{
  EXPECT_EQ(vromfs_name_lookup.load(), nullptr);
  mount(main.get());
  mount(front.get());
  EXPECT_NE(vromfs_name_lookup.load(), nullptr);
  // The image mounted first goes first, which shows that the seam stays for whichever image is
  // left.
  unmount(main.get());
  EXPECT_NE(vromfs_name_lookup.load(), nullptr);
  unmount(front.get());
  EXPECT_EQ(vromfs_name_lookup.load(), nullptr);
}

TEST_F(VromfsMountTest, fileBackedImageReadsFromItsBackingFile)
{
  ImagePtr backed = load("backed.vromfs");
  ASSERT_TRUE(backed);
  mount(backed.get());
  EXPECT_EQ(df_read_all("backed/one.txt"), "backed bytes");
  EXPECT_EQ(df_read_all("backed/zero.txt"), "");
  VromfsImage *where = nullptr;
  VromfsFileData d = vromfs_find_file("backed/one.txt", &where);
  EXPECT_EQ(where, backed.get());
  // A file-backed hit gives the size and the image but no bytes, so the image in where is what
  // tells it from a miss. The size 12 is the length of "backed bytes".
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(d.size, 12);
  // Without an out-parameter a file of a file-backed image counts as not found.
  EXPECT_EQ(vromfs_find_file("backed/one.txt").size, 0);
}

// Assertion reports seen while in scope.
struct AssertCapture
{
  // Static because the handler is a lambda without captures and cannot reach an object. The
  // constructor clears the list, so each capture counts from zero.
  static inline std::vector<std::string> exprs;
  engine_assert_fn prev;
  AssertCapture() : prev(engine_assertion_hook)
  {
    exprs.clear();
    engine_assertion_hook =
        [](bool, const char *, int, const char *, const char *expr, const char *, const TalunSafeArg *, int)
    {
      exprs.emplace_back(expr);
      return false;
    };
  }
  ~AssertCapture() { engine_assertion_hook = prev; }
};

TEST_F(VromfsMountTest, fullTableAndUnknownImageRaiseAssertions)
{
  // The same bytes are loaded once per table entry, so every mount is a distinct image.
  std::string dump = read_file(fixture("front.vromfs"));
  std::vector<ImagePtr> images;
  for (int i = 0; i < VROMFS_MAX_MOUNTS; i++)
  {
    images.emplace_back(load_vromfs_dump_from_mem(dump.data(), int64_t(dump.size()), main_allocator));
    ASSERT_TRUE(images.back());
    mount(images.back().get());
  }
  AssertCapture cap;
  // Calls add_vromfs directly, so the refused image is not noted for TearDown. Even a mount at the
  // front needs a free entry.
  add_vromfs(main.get(), true);
  ASSERT_EQ(cap.exprs.size(), 1u);
  EXPECT_EQ(cap.exprs[0], "0 && \"all vromfs are used, cannot add\"");
  // The table is unchanged: the refused image is not searched, the first one still is.
  VromfsImage *where = nullptr;
  EXPECT_NE(vromfs_find_file("config/a.blk", &where).data, nullptr);
  EXPECT_EQ(where, images[0].get());
  EXPECT_EQ(vromfs_find_file("readme.txt").data, nullptr);

  EXPECT_EQ(remove_vromfs(main.get()), nullptr);
  ASSERT_EQ(cap.exprs.size(), 2u);
  EXPECT_EQ(cap.exprs[1], "0 && \"try to remove fs which not added\"");
  // unmount() also nulls the entries in mounted, so TearDown does not touch these images after the
  // vector has freed them.
  for (ImagePtr &img : images) unmount(img.get());
}
} // namespace

namespace
{
TEST_F(VromfsMountTest, blkLoadAppliesThePatchOverlayFromAnImage)
{
  ImagePtr patch = load("patch.vromfs");
  ASSERT_TRUE(patch);
  mount(patch.get());
  DataBlock blk;
  ASSERT_TRUE(blk.load("cfg/p.blk"));
  // The defaults passed here differ from the expected values, so a parameter that is absent fails
  // the test.
  EXPECT_EQ(blk.getInt("x", 0), 5);
  EXPECT_EQ(blk.getInt("y", 0), 7);
  EXPECT_STREQ(blk.getStr("name", ""), "base");
}
} // namespace

namespace
{
// Mounting installs the file layer's lookup seams and recomputes its in-image flags while other threads
// may be looking names up; under ThreadSanitizer this shows any unsynchronised access to them.
TEST_F(VromfsMountTest, lookupsRunWhileImagesAreMountedAndUnmounted)
{
  std::atomic<bool> done{false};
  std::thread reader(
      [&]
      {
        int found = 0;
        while (!done.load())
        {
          VromfsFileRef ref;
          if (vromfs_lookup_through_base_paths("config/a.blk", &ref)) found++;
          (void)df_base_path_in_image(0);
        }
        (void)found;
      });
  for (int i = 0; i < 200; i++)
  {
    // mount() would add an entry to mounted in each of the 200 rounds. The reader's hits are not
    // checked, since the image may be present or absent at any moment.
    add_vromfs(main.get());
    remove_vromfs(main.get());
  }
  done = true;
  // The reader uses done by reference, so it must end before the test body does.
  reader.join();
  EXPECT_EQ(vromfs_name_lookup.load(), nullptr);
}
} // namespace
