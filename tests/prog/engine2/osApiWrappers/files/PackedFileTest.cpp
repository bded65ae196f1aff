/*
 * Tests reading files that live inside mounted images, with a fixed table standing behind the
 * lookup hook. df_open asks the hook by name, and the answer decides between memory data, a range
 * of a backing file, or a real file on disk. The tests cover seeking limits, the precedence
 * between image and disk, and the limited number of open packed files. The table and the lookup
 * counter are shared, so setup restores both.
 */
#include "dfTestFixture.h"

#include <stdint.h>
#include <string.h>
#include <vector>

namespace
{
// A stand-in for the mounted images: a fixed table of files.
struct FakeFile
{
  const char *name;
  const char *data;
  int64_t size;
  // Lets the image's file win over a real one of the same name while images are consulted first.
  bool override;
  std::string backing; // file-backed when not empty
  // Where this file's bytes begin inside the backing file.
  int64_t baseOffset;
};
std::vector<FakeFile> fake_files;
int lookups = 0;

// A null out asks only whether the name exists. The path handed out points into the table entry,
// so changing fake_files can invalidate it.
bool fake_lookup(const char *name, VromfsFileRef *out)
{
  lookups++;
  for (const FakeFile &f : fake_files)
    if (strcmp(f.name, name) == 0)
    {
      // An entry with a backing file is reported as absent when there is no out to receive its
      // path.
      if (!f.backing.empty() && !out) return false;
      if (out)
      {
        out->data = f.backing.empty() ? f.data : nullptr;
        out->size = f.size;
        out->backingPath = f.backing.empty() ? nullptr : f.backing.c_str();
        out->baseOffset = f.baseOffset;
        out->override = f.override;
      }
      return true;
    }
  return false;
}

std::vector<std::string> missing;

class PackedFileTest : public DfTest
{
protected:
  void SetUp() override
  {
    DfTest::SetUp();
    fake_files = {
        {"img/ten.bin", "0123456789", 10, true, "", 0},
        {"img/shared.txt", "from image", 10, false, "", 0},
        {"img/empty", "", 0, true, "", 0},
    };
    lookups = 0;
    missing.clear();
    df_missing_file_hook = [](const char *n) { missing.push_back(n); };
    // Set after the base setup, which clears this hook. The empty base path then makes relative
    // names resolve against the current folder.
    vromfs_name_lookup = fake_lookup;
    register_base_path("");
  }
};
} // namespace

TEST_F(PackedFileTest, seekReadAndLimitsOfAPackedFile)
{
  file_ptr_t fp = df_open("img/ten.bin", DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(((uintptr_t)fp & 1), 1u) << "packed handles carry bit 0";
  EXPECT_EQ(df_length(fp), 10);
  // The position may equal the size, where reads return 0, but not go past it, so 11 is refused.
  EXPECT_EQ(df_seek_to(fp, 10), 0);
  char buf[16];
  EXPECT_EQ(df_read(fp, buf, 4), 0);
  EXPECT_EQ(df_seek_to(fp, 11), -1);
  EXPECT_EQ(df_tell(fp), 10) << "a refused seek leaves the position";
  EXPECT_EQ(df_seek_rel(fp, -11), -1);
  // Three before the end is 7, so only "789" is left of the 16 bytes asked for. That leaves the
  // position at 10, and going back 6 gives 4.
  EXPECT_EQ(df_seek_end(fp, -3), 0);
  EXPECT_EQ(df_read(fp, buf, 16), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(df_seek_rel(fp, -6), 0);
  EXPECT_EQ(df_tell(fp), 4);
  // Adding INT64_MAX to 4 does not fit in 64 bits; the position must stay at 4 rather than wrap.
  EXPECT_EQ(df_seek_rel(fp, INT64_MAX), -1) << "an offset that overflows is refused";
  EXPECT_EQ(df_seek_end(fp, INT64_MAX), -1);
  EXPECT_EQ(df_tell(fp), 4);
  EXPECT_EQ(df_read(fp, buf, -1), 0);
  EXPECT_EQ(df_write(fp, "x", 1), 0);
  df_flush(fp);
  DfFileStat st;
  ASSERT_EQ(df_fstat(fp, &st), 0);
  EXPECT_EQ(st.size, 10);
  // Packed files have no times of their own, which is reported as -1.
  EXPECT_EQ(st.atime, -1);
  EXPECT_EQ(st.mtime, -1);
  EXPECT_EQ(st.ctime, -1);
  EXPECT_EQ(df_close(fp), 0);

  fp = df_open("img/empty", DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(df_read(fp, buf, 1), 0);
  df_close(fp);
}

TEST_F(PackedFileTest, vromfsOnlyNeverTouchesTheDisk)
{
  put("disk.txt", "on disk");
  std::string abs = at("disk.txt");
  EXPECT_EQ(df_open(abs.c_str(), DF_READ | DF_VROMFS_ONLY), nullptr);
  EXPECT_EQ(missing, std::vector<std::string>({abs}));
  EXPECT_EQ(df_open(abs.c_str(), DF_READ | DF_VROMFS_ONLY | DF_IGNORE_MISSING), nullptr);
  EXPECT_EQ(missing.size(), 1u);

  // Without any image module nothing is mounted: the same answer.
  vromfs_name_lookup = nullptr;
  EXPECT_EQ(df_open(abs.c_str(), DF_READ | DF_VROMFS_ONLY), nullptr);

  vromfs_name_lookup = fake_lookup;
  file_ptr_t fp = df_open("img/shared.txt", DF_READ | DF_VROMFS_ONLY);
  ASSERT_NE(fp, nullptr) << "with DF_VROMFS_ONLY an image file opens even without the override flag";
  df_close(fp);
}

TEST_F(PackedFileTest, realFilesWinUnlessTheImageOverrides)
{
  // The base path is empty, so the test moves into the temporary folder to make "img/..." name
  // real files. The current folder belongs to the whole process, hence the change back at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  put("img/shared.txt", "from disk");
  put("img/ten.bin", "disk ten");
  file_ptr_t fp = df_open("img/shared.txt", DF_READ);
  EXPECT_EQ(read_all(fp, 4), "from disk");
  df_close(fp);
  fp = df_open("img/ten.bin", DF_READ);
  EXPECT_EQ(read_all(fp, 4), "0123456789");
  df_close(fp);

  // Not on disk: the image's file is the fallback, looked up once more only when needed.
  ASSERT_EQ(std::system(("rm '" + at("img/shared.txt") + "'").c_str()), 0);
  fp = df_open("img/shared.txt", DF_READ);
  EXPECT_EQ(read_all(fp, 4), "from image");
  df_close(fp);

  df_vromfs_first = false;
  fp = df_open("img/ten.bin", DF_READ);
  EXPECT_EQ(read_all(fp, 4), "disk ten") << "with images second the real file wins";
  df_close(fp);
  // Counts from here: the disk is tried first and has no such file, so a single lookup finds the
  // image's copy.
  lookups = 0;
  fp = df_open("img/shared.txt", DF_READ);
  EXPECT_EQ(read_all(fp, 4), "from image");
  EXPECT_EQ(lookups, 1);
  df_close(fp);

  // Only reading consults the images.
  EXPECT_EQ(df_open("img/shared.txt", DF_RDWR), nullptr);
  EXPECT_TRUE(file_exists("img/shared.txt"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PackedFileTest, slotsRunOutAndAreReused)
{
  std::vector<file_ptr_t> open;
  // All 128 slots are taken, so the next open fails until one handle is closed.
  for (int i = 0; i < 128; i++)
  {
    file_ptr_t fp = df_open("img/ten.bin", DF_READ);
    ASSERT_NE(fp, nullptr) << i;
    open.push_back(fp);
  }
  EXPECT_EQ(df_open("img/ten.bin", DF_READ), nullptr);
  df_close(open.back());
  open.pop_back();
  file_ptr_t again = df_open("img/ten.bin", DF_READ);
  ASSERT_NE(again, nullptr);
  open.push_back(again);
  for (file_ptr_t fp : open) EXPECT_EQ(df_close(fp), 0);
}

TEST_F(PackedFileTest, fileBackedImageReadsFromItsBackingFile)
{
  put("pack.bin", "HEADERpayload-TRAILER");
  // Offset 6 skips "HEADER" and size 7 covers "payload", so reading must stop before "-TRAILER".
  // Positions count from the packed file's start: seeking to 3 means byte 9 of pack.bin, where
  // "load" begins.
  fake_files.push_back({"img/backed", nullptr, 7, true, at("pack.bin"), 6});
  file_ptr_t fp = df_open("img/backed", DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_all(fp, 4), "payload");
  EXPECT_EQ(df_tell(fp), 7);
  EXPECT_EQ(df_seek_to(fp, 3), 0);
  EXPECT_EQ(read_all(fp, 4), "load");
  EXPECT_EQ(df_close(fp), 0);

  // The lookup still succeeds, but the open fails because the backing file cannot be opened.
  fake_files.back().backing = at("no-such-pack.bin");
  EXPECT_EQ(df_open("img/backed", DF_READ), nullptr);
}
