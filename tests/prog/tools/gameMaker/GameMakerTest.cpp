// Sample games and their manifests, read back with the downloader's own manifest parser.
#include "tools/gameMaker/gameMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "tessor2/downloader/tsdTsp.h"

namespace
{
// Makes 2 MiB sample games in temporary folders and checks what lands on disk against the list
// sampleGameFiles gives for the same size and version, so both sides must be given the same two
// values. The first test sets versions side by side: a repeat of version 1, then version 2 in a
// fresh folder and over an old one. The second turns a version 1 tree into a manifest and a
// torrent, parses the manifest and compares the two files byte by byte, then feeds in bad folders
// and a blank version.
constexpr uint64_t kSize = 2 << 20;

// The paths come from the list for the version, not from the folder, so a stray file on disk never
// shows up in the map. Checks for leftovers have to ask the disk itself.
std::map<std::string, std::string> readGame(const std::string &folder, int version)
{
  std::map<std::string, std::string> files;
  for (const SampleFile &f : sampleGameFiles(kSize, version))
    files[f.path] = test_files::read_file(folder + "/" + f.path);
  return files;
}

// Number of 16 KiB pieces in which the two byte strings differ (a size change counts every piece
// past the shorter end).
size_t changedPieces(const std::string &a, const std::string &b)
{
  size_t n = 0;
  for (size_t at = 0; at < std::max(a.size(), b.size()); at += 16384)
    if (a.compare(at, 16384, b, at, 16384) != 0) ++n;
  return n;
}
} // namespace

TEST(GameMakerTest, versionsAreRepeatableAndTheSecondChangesAddsAndDropsFiles)
{
  TestTempDir dir;
  std::string error;
  ASSERT_TRUE(makeSampleGame(dir.file("a"), kSize, 1, &error)) << error;
  ASSERT_TRUE(makeSampleGame(dir.file("b"), kSize, 1, &error)) << error;
  ASSERT_TRUE(makeSampleGame(dir.file("c"), kSize, 2, &error)) << error;
  const auto v1 = readGame(dir.file("a"), 1), again = readGame(dir.file("b"), 1),
             v2 = readGame(dir.file("c"), 2);
  EXPECT_EQ(v1, again);

  uint64_t total = 0;
  for (const SampleFile &f : sampleGameFiles(kSize, 1))
  {
    EXPECT_EQ(v1.at(f.path).size(), f.size) << f.path;
    total += f.size;
  }
  // The file sizes need only add up to the asked size within 2%, here about 41,943 bytes of
  // 2,097,152.
  EXPECT_NEAR(double(total), double(kSize), kSize / 50.0);

  std::set<std::string> changed, same;
  // A path that version 2 lacks goes into neither set, so dropped files need the check of their
  // own below.
  for (const auto &[path, bytes] : v1)
    if (v2.count(path)) (bytes == v2.at(path) ? same : changed).insert(path);
  EXPECT_EQ(changed, (std::set<std::string>{"bin/game", "content/pack0.bin", "readme.txt"}));
  EXPECT_EQ(same.size(), 7u);
  EXPECT_FALSE(v2.count("docs/notes_v1.txt"));
  EXPECT_TRUE(v2.count("content/extra.bin"));
  // A version changes a region of the pack, not the pack: an update fetches only those pieces.
  const size_t pieces = changedPieces(v1.at("content/pack0.bin"), v2.at("content/pack0.bin"));
  EXPECT_GT(pieces, 0u);
  // At most a quarter of the pieces, rounded down, plus two may differ: a pack of 1 MiB has 64
  // pieces and could change in 18.
  EXPECT_LE(pieces, v1.at("content/pack0.bin").size() / 16384 / 4 + 2);

  // Version 2 made over version 1 drops the old file.
  ASSERT_TRUE(makeSampleGame(dir.file("a"), kSize, 2, &error)) << error;
  // This reads by version 2's list and would miss a leftover of version 1, hence the direct look
  // at the disk after it.
  EXPECT_EQ(readGame(dir.file("a"), 2), v2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/docs/notes_v1.txt")));
  EXPECT_FALSE(makeSampleGame(dir.file("d"), kSize, 0, &error));
}

TEST(GameMakerTest, theManifestIsWhatTheDownloaderReads)
{
  TestTempDir dir;
  ASSERT_TRUE(makeSampleGame(dir.file("v1/game"), kSize, 1));
  GameManifest m;
  m.project = "sample";
  m.version = "7";
  // The tag's "pack_" prefix is not part of the pack's name: the parsed manifest lists it as "hq".
  m.tags["pack_hq"] = {"content/pack7.bin"};
  std::string error;
  // The trailing '/' is deliberate input: the name read back must still be "game", the folder's
  // last component.
  ASSERT_TRUE(
      makeGameManifest(dir.file("v1/game/"), dir.file("game.tsp"), m, dir.file("game.torrent"), &error))
      << error;

  TsdTspData tsp;
  ASSERT_TRUE(tsdParseTsp(test_files::read_file(dir.file("game.tsp")), tsp, 0));
  EXPECT_EQ(tsp.project, "sample");
  EXPECT_EQ(tsp.version, "7");
  EXPECT_EQ(tsp.name, "game");
  EXPECT_EQ(tsp.pieceLength, 16384);
  EXPECT_FALSE(tsp.hasPadFiles);
  EXPECT_EQ(tsp.packs, (TsdNameSet{"hq"}));
  ASSERT_EQ(tsp.files.size(), sampleGameFiles(kSize, 1).size());
  for (const TsdTspFileRecord &f : tsp.files)
  {
    EXPECT_EQ(f.hash.size(), 40u) << f.path;
    EXPECT_GT(f.mtime, 0) << f.path;
    EXPECT_EQ(f.inPack, f.path == "content/pack7.bin") << f.path;
  }
  // The seeder's torrent is the same dictionary without the manifest's "tsp" entry, its last key.
  const std::string torrent = test_files::read_file(dir.file("game.torrent"));
  // Stops here on an empty file, since size() - 1 below would wrap around.
  ASSERT_FALSE(torrent.empty());
  // A bencoded dictionary ends in 'e'. Without that byte the torrent must be a prefix of the
  // manifest, which goes on with the key "3:tsp" and the 'd' that opens its value; rfind from
  // position 0 is a prefix test.
  EXPECT_EQ(
      test_files::read_file(dir.file("game.tsp")).rfind(torrent.substr(0, torrent.size() - 1) + "3:tspd", 0),
      0u);

  struct Case
  {
    const char *name;
    std::string folder;
    GameManifest manifest;
  } bad[] = {
      {"missing folder", dir.file("none"), m},
      {"empty folder", dir.path() + "/empty", m},
      {"no version", dir.file("v1/game"),
       GameManifest{.project = "p", .version = "", .tags = {}, .pieceSize = 16384, .extraEntries = {}}},
  };
  std::filesystem::create_directories(dir.path() + "/empty");
  for (const Case &c : bad)
  {
    SCOPED_TRACE(c.name);
    // Cleared for each case, or the message of the case before would satisfy the check that there
    // is one.
    error.clear();
    EXPECT_FALSE(makeGameManifest(c.folder, dir.file("bad.tsp"), c.manifest, "", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.tsp")));
  }
}
