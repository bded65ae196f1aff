// The info hash against independent computations: hashlib's SHA-1 of the info bytes and libtorrent's
// v1 info hash of the same file, for manifests whose info dictionary is not in canonical form.
#include "tessor2/downloader/tsdTsp.h"

#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
const std::string kFixtures = kManifestFixtureDir;

} // namespace

TEST(TspInfoHashTest, equalsDigestOfInfoBytesAndLibtorrentHash)
{
  TestTempDir dir;
  const std::string output = dir.file("hashes.txt");
  ASSERT_EQ(testRunProgram({"/usr/bin/python3", kFixtures + "/make_manifests.py", dir.path()}, output), 0);
  std::vector<std::string> lines;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  for (const std::string &line : lines)
  {
    std::istringstream fields(line);
    std::string name, digest, reference;
    fields >> name >> digest >> reference;
    SCOPED_TRACE(name);
    EXPECT_EQ(reference, digest); // python3-libtorrent must be there (scripts/install-deps)
    TsLogCapture log;
    TsdTspData tsp;
    ASSERT_TRUE(tsdLoadTspFile(dir.file(name), tsp, 0));
    EXPECT_EQ(tsdToHex(tsp.infoHash.data(), tsp.infoHash.size()), digest);
    EXPECT_FALSE(tsp.files.empty());
  }
}
