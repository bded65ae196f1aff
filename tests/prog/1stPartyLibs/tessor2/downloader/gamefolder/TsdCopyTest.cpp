// Copies checked against the manifest's SHA-1 while they are made: only a copy with the expected
// bytes replaces the target, and nothing half-written is ever left under any name.
#include "tessor2/downloader/tsdCopy.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdDigest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using tstest::readFile;
using tstest::writeFile;

constexpr int64_t kTime = 1600000000;

// Each test starts with a source file and its digest on disk but no target folder, calls
// tsdCopyVerified, then checks the result code, the target's bytes and what else lies in the
// target's folder.
class TsdCopyTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    bytes.assign(3 * 1024 * 1024 + 17, 'x'); // several blocks, the last one short
    // The i / 1000 term breaks the 256-byte repeat of i * 7, so neighbouring blocks differ and one
    // written twice or out of order changes the digest.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 1000);
    writeFile(source, bytes);
    digest = tsdSha1Hex(bytes);
  }

  // The names in the target's folder: the target alone, never a temporary file.
  TsSysPathSet folderContents() { return tsListFiles(dir / "game/data", "*.*", false); }

  // Must stay the first member: source and target are initialised from it, in declaration order.
  TestTempDir dir;
  std::string source = dir / "other/data/big.bin";
  std::string target = dir / "game/data/big.bin";
  std::string bytes;
  std::string digest;
};

TEST_F(TsdCopyTest, copiesIntoMissingFoldersWithTheManifestTime)
{
  EXPECT_EQ(tsdCopyVerified(source, target, digest, int64_t(bytes.size()), kTime, nullptr),
            TsdCopyResult::Copied);
  EXPECT_EQ(readFile(target), bytes);
  EXPECT_EQ(tsGetFileTime(target), kTime);
  EXPECT_EQ(folderContents(), TsSysPathSet{target});
}

TEST_F(TsdCopyTest, digestTextInUpperCaseMatchesToo)
{
  std::string upper = digest;
  for (char &c : upper) c = char(toupper(c));
  EXPECT_EQ(tsdCopyVerified(source, target, upper, int64_t(bytes.size()), kTime, nullptr),
            TsdCopyResult::Copied);
}

TEST_F(TsdCopyTest, aCopyThatCannotBeTrustedLeavesTheOldTargetAlone)
{
  TsEvent stopped;
  // Set before the copy starts, so the stopped case doesn't depend on timing.
  stopped.set();
  std::string otherDigest = digest;
  // Swaps one hex digit for another: the text stays a well-formed SHA-1, so only comparing it with
  // the copied bytes can reject it.
  otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';
  // Each case spoils one argument of an otherwise good copy. A folder as source counts as
  // Mismatch, while a missing source is Failed.
  struct Case
  {
    const char *what;
    std::string source;
    std::string digest;
    int64_t size;
    TsEvent *stop;
    TsdCopyResult expected;
  };
  const int64_t size = int64_t(bytes.size());
  const Case cases[] = {
      {"other digest", source, otherDigest, size, nullptr, TsdCopyResult::Mismatch},
      {"other size", source, digest, size - 1, nullptr, TsdCopyResult::Mismatch},
      {"no SHA-1 text", source, "md5:0123", size, nullptr, TsdCopyResult::Mismatch},
      {"40 characters, not hex", source, std::string(40, 'g'), size, nullptr, TsdCopyResult::Mismatch},
      {"source is a folder", dir / "other/data", digest, size, nullptr, TsdCopyResult::Mismatch},
      {"missing source", dir / "other/none.bin", digest, size, nullptr, TsdCopyResult::Failed},
      {"stopped", source, digest, size, &stopped, TsdCopyResult::Stopped},
  };
  for (const Case &c : cases)
  {
    // Rewritten for each case, so a target damaged by one case can't affect the next.
    writeFile(target, "old bytes");
    EXPECT_EQ(tsdCopyVerified(c.source, target, c.digest, c.size, kTime, c.stop), c.expected) << c.what;
    EXPECT_EQ(readFile(target), "old bytes") << c.what;
    EXPECT_EQ(folderContents(), TsSysPathSet{target}) << c.what;
  }
}

TEST_F(TsdCopyTest, aLinkAtTheTargetIsReplacedNotWrittenThrough)
{
  writeFile(dir / "outside.bin", "outside");
  // symlink() creates no parent folders, and SetUp leaves this one out.
  ASSERT_TRUE(tsCreateFolderTree(dir / "game/data"));
  ASSERT_EQ(::symlink((dir / "outside.bin").c_str(), target.c_str()), 0);
  EXPECT_EQ(tsdCopyVerified(source, target, digest, int64_t(bytes.size()), kTime, nullptr),
            TsdCopyResult::Copied);
  EXPECT_EQ(readFile(dir / "outside.bin"), "outside");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a surviving link and report a regular file.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(target), bytes);
}
} // namespace
