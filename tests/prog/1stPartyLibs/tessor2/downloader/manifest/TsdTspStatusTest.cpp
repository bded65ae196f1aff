// The read-only snapshot a project hands to its client.
#include "tessor2/downloader/TsdTspStatus.h"

#include "tspBuilder.h"

#include <gtest/gtest.h>

namespace
{
// Parses a two-file format 2 manifest whose tag patterns overlap: "hq/a.pak" matches Pack_HQ, zeta
// and Alpha, while "bin/setup.zip" matches only exe.
TsdTspData sample()
{
  TsdTspData tsp;
  const std::string bytes = TspBuilder()
                                .format(2)
                                .file({"hq", "a.pak"}, 100, sha1Of('a'), 5)
                                .file({"bin", "setup.zip"}, 7, sha1Of('b'))
                                .tag("Pack_HQ", "", {"hq/*"})
                                .tag("exe", "", {"*.zip"})
                                .tag("zeta", "", {"*.pak"})
                                .tag("Alpha", "", {"*.pak"})
                                .bytes();
  // EXPECT because ASSERT can't be used in a function that returns a value; after a failed parse
  // the caller still gets the record.
  EXPECT_TRUE(tsdParseTsp(bytes, tsp, 0));
  return tsp;
}
} // namespace

TEST(TsdTspStatusTest, showsCopiesOfManifestAndFiles)
{
  TsdTspData tsp = sample();
  // Set before the snapshot is taken, so the view must show it for the second file while the first
  // stays unknown.
  tsp.files[1].state = TSD_FILE_PENDING;
  ITessor2Tsp *view = new TsdTspStatus(tsp);
  EXPECT_STREQ(view->getName(), "proj");
  EXPECT_STREQ(view->getVersion(), "1.2.3");
  EXPECT_EQ(view->getPieceLength(), 16384);
  ASSERT_EQ(view->getFileCount(), 2);

  ITessor2TspFile *pak = view->getFile(0);
  EXPECT_STREQ(pak->getPath(), "hq/a.pak");
  // The letter 'a' is 0x61, and its twenty repeated bytes give forty hex digits.
  EXPECT_STREQ(pak->getHash(), "6161616161616161616161616161616161616161");
  EXPECT_EQ(pak->getSize(), 100);
  ASSERT_EQ(pak->getTagCount(), 3);
  EXPECT_STREQ(pak->getTag(0), "Alpha"); // letter case ignored in the order
  EXPECT_STREQ(pak->getTag(1), "Pack_HQ");
  EXPECT_STREQ(pak->getTag(2), "zeta");
  EXPECT_FALSE(pak->getFlag());
  EXPECT_EQ(pak->getKind(), 0);
  EXPECT_EQ(pak->getState(), TSD_FILE_UNKNOWN);

  ITessor2TspFile *setup = view->getFile(1);
  // Flag and kind both follow from the exe tag, whose "*.zip" pattern matches this file and not
  // the .pak.
  EXPECT_TRUE(setup->getFlag());
  EXPECT_EQ(setup->getKind(), TSD_ARCHIVE_EXE);
  EXPECT_EQ(setup->getState(), TSD_FILE_PENDING);

  // Later changes of the record do not reach the snapshot.
  tsp.files[1].state = TSD_FILE_COMPLETE;
  // Clearing the record destroys its file entries, so a view that merely pointed into them could
  // not answer the queries below.
  tsp.files.clear();
  tsp.project = "changed";
  EXPECT_EQ(setup->getState(), TSD_FILE_PENDING);
  EXPECT_STREQ(view->getName(), "proj");
  // Ends the view; the file objects obtained from it are not released separately and are not used
  // after this.
  view->release();
}

TEST(TsdTspStatusTest, outOfRangeIndexesAndPackQueries)
{
  // The temporary record is gone at the end of this statement, so every query below is answered
  // from the view's own data.
  ITessor2Tsp *view = new TsdTspStatus(sample());
  // With two files the valid indexes are 0 and 1; 2 is the first one past the end.
  EXPECT_EQ(view->getFile(2), nullptr);
  EXPECT_EQ(view->getFile(-1), nullptr);
  ITessor2TspFile *pak = view->getFile(0);
  EXPECT_EQ(pak->getTag(3), nullptr);
  EXPECT_EQ(pak->getTag(-1), nullptr);

  struct Case
  {
    const char *name;
    bool inPack;
  };
  // The name is compared with the part of the tag after "Pack_", ignoring letter case. "h" shows
  // that a mere beginning is not enough, and "Alpha" that an ordinary tag of the file is no pack.
  // Empty and null names simply give false.
  const Case cases[] = {{"HQ", true}, {"hq", true},     {"h", false},
                        {"", false},  {nullptr, false}, {"Alpha", false}};
  for (const Case &c : cases) EXPECT_EQ(pak->isInPack(c.name), c.inPack) << (c.name ? c.name : "(null)");
  EXPECT_FALSE(view->getFile(1)->isInPack("HQ"));
  view->release();
}
