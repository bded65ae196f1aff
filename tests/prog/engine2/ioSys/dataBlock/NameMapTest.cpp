// Name ids of a tree's map: djb2 buckets, colliding names, lookups that never add, the id limit.
#include "dataBlockTestSupport.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
unsigned djb2(const std::string &s)
{
  unsigned h = 5381;
  for (unsigned char c : s) h = h * 33 + c;
  return h;
}

// The first `count` names "n<number>" that fall into `bucket` of a map with `buckets` buckets.
std::vector<std::string> names_in_bucket(unsigned bucket, unsigned buckets, size_t count)
{
  std::vector<std::string> out;
  for (unsigned i = 0; out.size() < count; i++)
  {
    std::string n = "n" + std::to_string(i);
    if (djb2(n) % buckets == bucket) out.push_back(n);
  }
  return out;
}
} // namespace

TEST(NameMapTest, idIsBucketPlusBucketsTimesIndex)
{
  DataBlockSwitches sw;
  DataBlock blk; // 256 buckets
  // djb2("a") = 5381 * 33 + 97 = 177670, and 177670 % 256 == 6.
  EXPECT_EQ(blk.setInt("a", 1), 0);
  EXPECT_EQ(blk.getNameId("a"), 6);

  const unsigned b = djb2("key") % 256;
  std::vector<std::string> same = names_in_bucket(b, 256, 3);
  for (const std::string &n : same) blk.addInt(n.c_str(), 0);
  EXPECT_EQ(blk.getNameId(same[0].c_str()), int(b));
  EXPECT_EQ(blk.getNameId(same[1].c_str()), int(b + 256));
  EXPECT_EQ(blk.getNameId(same[2].c_str()), int(b + 512));
  for (const std::string &n : same) EXPECT_STREQ(blk.getName(blk.getNameId(n.c_str())), n.c_str());

  // A 64-bucket map (size code 0) spreads the same names differently.
  DataBlock small(main_allocator, 0);
  small.addInt("a", 1);
  EXPECT_EQ(small.getNameId("a"), int(177670u % 64));
}

TEST(NameMapTest, lookupsNeverAddNames)
{
  DataBlockSwitches sw;
  DataBlock blk;
  EXPECT_EQ(blk.getNameId(nullptr), -1);
  EXPECT_EQ(blk.getNameId("never"), -1);
  EXPECT_EQ(blk.getInt("never", 7), 7);
  EXPECT_EQ(blk.addBlock("child") != nullptr, true);
  EXPECT_EQ(blk.getBlockByName(blk.getNameId("absent")), nullptr);
  EXPECT_EQ(blk.getNameId("never"), -1);
  EXPECT_EQ(blk.getNameId("absent"), -1);

  const int id = blk.setInt("x", 1);
  ASSERT_GE(id, 0);
  const int xid = blk.getNameId("x");
  blk.setInt("x", 2);
  blk.addInt("x", 3);
  EXPECT_EQ(blk.getNameId("x"), xid);
  EXPECT_STREQ(blk.getName(xid), "x");
  EXPECT_EQ(blk.getName(-1), nullptr);
  EXPECT_EQ(blk.getName(-7), nullptr);
  EXPECT_EQ(blk.getName(xid + 256), nullptr); // the bucket has no second name
  EXPECT_EQ(DataBlock::emptyBlock.getNameId("x"), -1);
}

TEST(NameMapTest, namesAreCaseSensitiveAndByteExact)
{
  DataBlockSwitches sw;
  DataBlock blk;
  blk.addInt("Name", 1);
  blk.addInt("name", 2);
  EXPECT_NE(blk.getNameId("Name"), blk.getNameId("name"));
  EXPECT_EQ(blk.getInt("Name", 0), 1);
  EXPECT_EQ(blk.getInt("name", 0), 2);
  EXPECT_EQ(blk.getNameId("nam"), -1);
  EXPECT_EQ(blk.getNameId("names"), -1);
}

TEST(NameMapTest, nameThatWouldReachTheIdLimitIsRefusedNotTruncated)
{
  DataBlockSwitches sw;
  AssertRecorder asserts;
  EngineLogCapture log;
  // 8192 buckets (size code 7): in the last bucket the 1024th name would get id 1023 * 8192 + 8191,
  // which is 0x7FFFFF and no longer fits a block's name field.
  DataBlock blk(main_allocator, 7);
  std::vector<std::string> names = names_in_bucket(8191, 8192, 1024);
  for (int i = 0; i < 1023; i++) ASSERT_GE(blk.addBool(names[i].c_str(), true), 0) << i;
  EXPECT_EQ(blk.getNameId(names[1022].c_str()), 1022 * 8192 + 8191);
  EXPECT_TRUE(asserts.list().empty());

  EXPECT_EQ(blk.addBool(names[1023].c_str(), true), -1);
  EXPECT_EQ(blk.setInt(names[1023].c_str(), 1), -1);
  EXPECT_EQ(blk.addNewBlock(names[1023].c_str()), nullptr);
  EXPECT_TRUE(asserts.has("id < 0x7FFFFF"));
  EXPECT_TRUE(log.contains("BLK namemap exceeds max: 1023"));
  EXPECT_EQ(blk.getNameId(names[1023].c_str()), -1);
  EXPECT_EQ(blk.paramCount(), 1023);
  EXPECT_EQ(blk.blockCount(), 0);
}

TEST(NameMapTest, readersOfStoredMapsGetTheLimitAsAnAnswer)
{
  AssertRecorder asserts;
  DataBlockNM *nm = DataBlockNM::create(main_allocator, 0, true); // 64 buckets
  std::vector<std::string> names = names_in_bucket(5, 64, 3);
  EXPECT_EQ(nm->addNameId(names[0].c_str(), -1, 100), 5);
  EXPECT_EQ(nm->addNameId(names[1].c_str(), -1, 100), 69);
  EXPECT_EQ(nm->addNameId(names[2].c_str(), -1, 100), DataBlockNM::ID_LIMIT_REACHED);
  EXPECT_EQ(nm->nameCount(), 2);
  EXPECT_EQ(nm->appendToBucket(5, "zz", 2, 100), DataBlockNM::ID_LIMIT_REACHED);
  EXPECT_EQ(nm->appendToBucket(7, "zz", 2, 100), 7);
  EXPECT_EQ(nm->appendToBucket(64, "zz", 2), -1);
  EXPECT_TRUE(asserts.list().empty());

  // A stored arrangement is kept as given, even where the hash would put a name elsewhere.
  nm->setBucketCount(4);
  EXPECT_TRUE(nm->isEmpty());
  EXPECT_EQ(nm->appendToBucket(3, "abc", 3), 3);
  EXPECT_EQ(nm->appendToBucket(3, "def", 3), 7);
  EXPECT_STREQ(nm->getName(7), "def");
  nm->shrinkToFit();
  EXPECT_STREQ(nm->getName(3), "abc");
  nm->release();
}

TEST(NameMapTest, mapsOfManyNamesAnswerAsABucketScanWould)
{
  // Past a few names per bucket the map looks names up through an index by hash; ids, the names they
  // name and every answer must stay those of the buckets. The stored names include ones read with a zero
  // byte inside, which a bucket scan finds by their text up to the zero only when that text hashes to the
  // same bucket.
  DataBlockNM *nm = DataBlockNM::create(main_allocator, 0, true); // 64 buckets
  const int kBuckets = 64;
  std::vector<std::string> added;
  for (int i = 0; i < 3000; i++)
  {
    std::string n = "name" + std::to_string(i);
    if (i % 100 == 7) n = "zero" + std::to_string(i) + std::string(1, '\0') + "tail";
    const int id = nm->addNameId(n.data(), int(n.size()));
    ASSERT_GE(id, 0) << i;
    added.push_back(n);
  }
  // What a scan of the buckets answers for a text: the first name of its bucket that reads as the text.
  auto scan = [&](const std::string &text) -> int
  {
    const int bucket = int(djb2(text) % kBuckets);
    for (int id = bucket; nm->getName(id); id += kBuckets)
      if (text == nm->getName(id)) return id;
    return -1;
  };
  std::vector<std::string> probes = added;
  for (int i = 0; i < 3000; i += 7) probes.push_back("zero" + std::to_string(i)); // the texts before a zero
  for (int i = 0; i < 200; i++) probes.push_back("absent" + std::to_string(i));
  for (const std::string &p : probes)
  {
    const std::string text = p.c_str(); // up to a zero byte
    EXPECT_EQ(nm->getNameId(p.data(), int(p.size())), p.size() == text.size() ? scan(text) : -1) << text;
  }
  // Every name added has the id of its place in its bucket.
  std::vector<int> perBucket(kBuckets, 0);
  for (const std::string &n : added)
  {
    const int bucket = int(djb2(n) % kBuckets);
    EXPECT_STREQ(nm->getName(perBucket[bucket]++ * kBuckets + bucket), n.c_str());
  }

  // Cleared and filled again, the map answers for the new names only.
  nm->resetPool(0);
  for (int i = 0; i < 500; i++) nm->addNameId(("again" + std::to_string(i)).c_str());
  EXPECT_EQ(nm->getNameId("name5"), -1);
  EXPECT_EQ(nm->getNameId("again499"), scan("again499"));
  EXPECT_GE(nm->getNameId("again499"), 0);
  nm->release();
}

TEST(NameMapTest, classNamesAndReferenceCount)
{
  DataBlockNM *nm = DataBlockNM::create(main_allocator, 0, true);
  EXPECT_STREQ(nm->getClassName(), "HashNameMapT");
  EXPECT_TRUE(nm->isSubOf(DObject::CLASS_ID));
  EXPECT_FALSE(nm->isSubOf(2));
  EXPECT_EQ(nm->addRef(), 1);
  EXPECT_EQ(nm->addRef(), 2);
  EXPECT_EQ(nm->delRef(), 1);
  EXPECT_EQ(nm->delRef(), 0);
  nm->release();
}
