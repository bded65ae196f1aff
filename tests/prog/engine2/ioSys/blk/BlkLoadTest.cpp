// DataBlock::load: finding the file by name, its messages, and the patch overlay from mounted images.
#include "blkTestSupport.h"

#include "engine2/memory/memStats.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Stands in for the read-only file systems: files by exact name, held in memory.
class FakeImages
{
public:
  // Keeps the hook that was installed before, so the destructor can put it back and later tests
  // see no fake files. An instance has to outlive the loads that should find its files.
  FakeImages() : prev(vromfs_name_lookup)
  {
    files().clear();
    vromfs_name_lookup = &FakeImages::lookup;
  }
  ~FakeImages() { vromfs_name_lookup = prev; }
  // Adding a name a second time replaces its data; the patch test uses this to swap a good patch
  // for a broken one.
  void add(const std::string &name, const std::string &data) { files()[name] = data; }

private:
  vromfs_name_lookup_fn prev;
  // The map is static because the hook is a plain function with no object to reach; that is also
  // why the constructor has to empty it.
  static std::map<std::string, std::string> &files()
  {
    static std::map<std::string, std::string> f;
    return f;
  }
  static bool lookup(const char *name, VromfsFileRef *out)
  {
    auto it = files().find(name);
    if (it == files().end()) return false;
    // A null out asks just whether the file exists, so nothing is filled in.
    if (out)
    {
      *out = VromfsFileRef{};
      // Points into the map's own string, so the bytes stay valid until the same name is added
      // again or the map is cleared.
      out->data = it->second.data();
      out->size = int64_t(it->second.size());
    }
    return true;
  }
};
} // namespace

// Each file holds its own name, so the value read tells which candidate was opened. For "a", "b"
// and "c" a single candidate exists; "d" has both d and d.blk, and the exact name wins.
TEST(BlkLoadTest, candidatesAreTriedInOrder)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "a.blk", "which:t=\"a.blk\"\n");
  write_file(dir / "b.bin", "which:t=\"b.bin\"\n");
  write_file(dir / "c.blk.bin", "which:t=\"c.blk.bin\"\n");
  write_file(dir / "d", "which:t=\"d\"\n");
  write_file(dir / "d.blk", "which:t=\"d.blk\"\n");
  for (const char *name : {"a", "b", "c", "d"})
  {
    SCOPED_TRACE(name);
    DataBlock blk;
    ASSERT_TRUE(blk.load((dir / name).c_str()));
    const std::string which = blk.getStr("which", "");
    EXPECT_EQ(blk.messageFileName(), dir / which);
  }
}

TEST(BlkLoadTest, missingFilesAndBadNames)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  const std::string n = dir / "none";
  DataBlock blk;
  {
    EngineLogCapture log;
    EXPECT_FALSE(blk.load(n.c_str()));
    EXPECT_FALSE(blk.isValid());
    EXPECT_TRUE(log.contains("Unable to load BLK from files \"" + n + "\", \"" + n + ".blk\", \"" + n +
                             ".bin\", \"" + n + ".blk.bin\""))
        << log.text();
    EXPECT_TRUE(log.contains("[E] BLK not found: '" + n + "'")) << log.text();
  }
  // A null name is reported just like an empty one, as ''.
  for (const char *bad : {"", static_cast<const char *>(nullptr)})
  {
    EngineLogCapture log;
    EXPECT_FALSE(blk.load(bad));
    EXPECT_FALSE(blk.isValid());
    EXPECT_TRUE(log.contains("[E] invalid BLK filename: ''")) << log.text();
  }
  // Comes last because a missing file now ends the process. EXPECT_DEATH runs the load in a child,
  // so the test itself goes on.
  DataBlock::fatalIfFileMissing = true;
  EXPECT_DEATH(blk.load(n.c_str()), "BLK not found");
}

TEST(BlkLoadTest, byteOrderMarkedTextFileLoads)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows, and the 'a' of "a:i" is one.
  write_file(dir / "bom.blk", "\xEF\xBB\xBF"
                              "a:i=1\nlong_enough_name:t=\"text\"\n");
  DataBlock blk;
  ASSERT_TRUE(blk.load((dir / "bom.blk").c_str()));
  EXPECT_EQ(blk.getInt("a", 0), 1);
  EXPECT_STREQ(blk.getStr("long_enough_name", ""), "text");
}

TEST(BlkLoadTest, patchOverlayFromMountedImagesApplies)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "cfg/a.blk", "keep:i=1\nold:i=2\ngone:t=\"x\"\nwin{ w:i=800; }\n");
  FakeImages images;
  // The patch is looked up under the resolved name plus ".patch", although the load asks for
  // "cfg/a". A plain parameter is added, "@override:" on a parameter replaces its value,
  // "@delete:" removes it, and "@override:" on a block merges into it.
  images.add(dir / "cfg/a.blk.patch", "added:b=yes\n\"@override:old\":i=20\n\"@delete:gone\":t=\"\"\n"
                                      "\"@override:win\"{ h:i=600; }\n");
  DataBlock blk;
  EngineLogCapture log;
  ASSERT_TRUE(blk.load((dir / "cfg/a").c_str()));
  // An overridden parameter keeps its place (old stays second) and an added one goes to the end.
  // Block win keeps w and gains h.
  EXPECT_EQ(blk_text(blk),
            "keep:i=1\r\nold:i=20\r\nadded:b=yes\r\n\r\nwin{\r\n  w:i=800\r\n  h:i=600\r\n}\r\n");
  EXPECT_TRUE(log.contains("patched BLK after loading with: " + (dir / "cfg/a.blk.patch"))) << log.text();
  EXPECT_EQ(blk.messageFileName(), dir / "cfg/a.blk");

  // A patch that does not parse makes the whole load fail, even though the base file is good.
  images.add(dir / "cfg/a.blk.patch", "broken b\n");
  EngineLogCapture log2;
  EXPECT_FALSE(blk.load((dir / "cfg/a").c_str()));
  EXPECT_TRUE(log2.contains("[E] failed to patch BLK after loading with: " + (dir / "cfg/a.blk.patch")))
      << log2.text();
}

// Reloading under the tree's own file name: the name lives in the pool that the load resets, so each
// entry point must keep a copy before reset (the sanitizer build catches a read of the freed pool).
TEST(BlkLoadTest, reloadUnderTheTreesOwnFileName)
{
  const std::string text = "a:i=1\nb{c:t=\"x\"}\n";
  DataBlock blk;
  ASSERT_TRUE(load_blk(blk, text, "first/name.blk"));
  ASSERT_STREQ(blk.messageFileName(), "first/name.blk");

  // The name passed in points into the tree that is about to be reloaded.
  ASSERT_TRUE(load_blk(blk, text, blk.messageFileName()));
  EXPECT_STREQ(blk.messageFileName(), "first/name.blk");

  // The stream load is an entry point of its own, so it needs the same check.
  ASSERT_TRUE(load_blk_stream(blk, text, blk.messageFileName()));
  EXPECT_STREQ(blk.messageFileName(), "first/name.blk");
  EXPECT_EQ(blk.getInt("a", 0), 1);
}

TEST(BlkLoadTest, textStreamGrowsItsBufferGeometrically)
{
  DataBlockSwitches sw;
  // 8 MiB of text read in 16 KiB steps: reallocating to the exact size per step would take 512
  // reallocations, each copying everything read so far.
  std::string text = "a:i=1\n";
  while (text.size() < (8u << 20)) text += "// " + std::string(60, 'x') + "\n";
  // Stands after all the filler, so finding b later proves that the stream was read to its end.
  text += "b:i=2\n";
  DataBlock blk;
  // The counters are running totals, hence the difference. Both are added up, so growing by a new
  // block and a copy counts as well as a realloc.
  const uint64_t before = mem_stats.reallocCalls + mem_stats.mallocCalls;
  ASSERT_TRUE(load_blk_stream(blk, text));
  const uint64_t calls = mem_stats.reallocCalls + mem_stats.mallocCalls - before;
  EXPECT_EQ(blk.getInt("b", 0), 2);
  // Doubling from 16 KiB passes 8 MiB after about ten steps, so 100 leaves room for the parser's
  // own allocations and is still far below 512.
  EXPECT_LT(calls, 100u);
}
