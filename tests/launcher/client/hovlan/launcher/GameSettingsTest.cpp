// Game settings with defaults from a settings pack (a zip file, or the pack a game manifest carries),
// and the page's settings written back as BLK files.
#include "hovlan/launcher/ZipFileSet.h"
#include "hovlan/launcher/gameSettings.h"
#include "hovlan/launcher/parsedTsp.h"
#include "hovlan/launcher/settingsPack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "launcherTestState.h"
#include "support/bt/TestManifest.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"
#include "tessor2/downloader/tsdTsp.h"

namespace
{
// Each test starts with the settings pack in place but with no user.blk and no manifest. A test
// that needs either one writes it itself, so a load without a written user file shows the plain
// defaults.
class GameSettingsTest : public LauncherStateTest
{
protected:
  void SetUp() override
  {
    LauncherStateTest::SetUp();
    zips = makeZips();
    // copy_file does not create parent folders, so packs has to exist before the copy.
    std::filesystem::create_directories(dir.file("packs"));
    std::filesystem::copy_file(zips + "/pack.zip", dir.file("packs/game.zip"));
  }

  // Writes the manifest dir/<name>.tsp of a one-file game, carrying the bytes under "hovlan" unless null.
  void writeManifest(const std::string &name, const std::string *pack, const std::string &version = "1.0.5")
  {
    // An existing folder is no error here, which lets a test call this again with the same name to
    // replace its manifest.
    std::filesystem::create_directories(dir.file("seed/" + name));
    test_files::write_file(dir.file("seed/" + name + "/readme.txt"), "hello");
    TestManifest m;
    m.project = name;
    m.version = version;
    // Null leaves the entry out altogether, while an empty string would still add an entry, one
    // without bytes.
    if (pack) m.extraEntries["hovlan"] = *pack;
    // A failed ASSERT ends only this helper; the calling test goes on and fails later at what it
    // expects of the manifest.
    ASSERT_TRUE(makeTestManifest(dir.file("seed/" + name), dir.file(name + ".tsp"), m));
  }

  std::string zips;
};

// pack.zip's cfg/defaults.blk, as the page gets it.
const ScriptValue kDefaultsData = map({{"quality", int32_t(2)},
                                       {"fullscreen", true},
                                       {"name", sym("Pilot")},
                                       {"sound", map({{"volume", 0.5}})}});
// This mirrors the data map key by key, with a type code in place of each value: 1 for text, 2 for
// an integer, 3 for a real and 9 for a boolean. A block has no code of its own, only a nested map.
const ScriptValue kDefaultsTypes = map({{"quality", int32_t(2)},
                                        {"fullscreen", int32_t(9)},
                                        {"name", int32_t(1)},
                                        {"sound", map({{"volume", int32_t(3)}})}});
} // namespace

// A user value wins only when its type matches the default's. Here quality 5 replaces 2, mine
// stays although the pack lacks it, and the integer volume 1 gives way to the real 0.5. Keys the
// user file lacks come from the pack.
TEST_F(GameSettingsTest, theUserFileOverTheDefaultsOfAPackFile)
{
  test_files::write_file(dir.file("user.blk"),
                         "quality:i=5\r\nmine:t=\"x\"\r\nsound{\r\n  volume:i=1\r\n}\r\n");
  // Both URLs reach the same entry. A relative archive path is resolved against the test folder,
  // and the entry name matches regardless of letter case and slash direction.
  for (const std::string &url : {std::string("file://packs/game.zip#cfg/defaults.blk"),
                                 "file://" + dir.file("packs/game.zip") + "#CFG\\DEFAULTS.BLK"})
  {
    SCOPED_TRACE(url);
    ScriptValue data, types;
    EXPECT_TRUE(app::load_game_settings(dir.file("user.blk"), url, data, types));
    EXPECT_EQ(data, map({{"quality", int32_t(5)},
                         {"mine", sym("x")},
                         {"fullscreen", true},
                         {"name", sym("Pilot")},
                         {"sound", map({{"volume", 0.5}})}}));
    EXPECT_EQ(types, map({{"quality", int32_t(2)},
                          {"mine", int32_t(1)},
                          {"fullscreen", int32_t(9)},
                          {"name", int32_t(1)},
                          {"sound", map({{"volume", int32_t(3)}})}}));
  }

  // An unreadable user file leaves the defaults alone.
  test_files::write_file(dir.file("broken.blk"), "quality:i=\"\r\n");
  for (const std::string &path : {dir.file("missing.blk"), dir.file("broken.blk")})
  {
    EngineLogCapture log;
    ScriptValue data, types;
    // The result is still true, since the defaults were found; a bad user file costs only a
    // warning.
    EXPECT_TRUE(app::load_game_settings(path, "file://packs/game.zip#cfg/defaults.blk", data, types));
    EXPECT_EQ(data, kDefaultsData);
    EXPECT_EQ(types, kDefaultsTypes);
    EXPECT_TRUE(log.contains("Warning: failed to load blk from file: " + path +
                             ". User game settings will be reset to default"));
  }
}

TEST_F(GameSettingsTest, aPackUrlThatNamesNoEntryGivesNoSettings)
{
  struct Case
  {
    std::string url;
    // Left empty when the archive opens and just the entry is absent, as then the common line is
    // the one checked.
    std::string line; // besides "Error: <url> not found in the settings-pack.zip..."
  } cases[] = {
      {"file://packs/game.zip#cfg/none.blk", ""},
      {"file://packs/none.zip#cfg/defaults.blk", "Couldn't open " + dir.file("packs/none.zip")},
      {"http://example.invalid/game.zip#cfg/defaults.blk", "Unknown protocol for settings pack file: http"},
      {"File://packs/game.zip#cfg/defaults.blk", "Unknown protocol for settings pack file: File"},
      {"file", "Couldn't find an archive and an entry in settings pack URL: file\n"},
      {"file://packs/game.zip",
       "Couldn't find an archive and an entry in settings pack URL: file://packs/game.zip"},
      {"file://#cfg/defaults.blk", "Couldn't find an archive and an entry in settings pack URL: file://#cfg"},
      {"file:packs/game.zip#cfg/defaults.blk", "Couldn't find an archive and an entry in settings pack URL"},
      {"tsp://none#cfg/defaults.blk", "Couldn't get content from tspfile: tsp://none#cfg/defaults.blk"},
  };
  // The scheme is compared with its case, so "File" is an unknown protocol. A URL without "://",
  // without "#" or with nothing between them is turned down before any archive is opened.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.url);
    EngineLogCapture log;
    ScriptValue data, types;
    EXPECT_FALSE(app::load_game_settings(dir.file("user.blk"), c.url, data, types));
    EXPECT_TRUE(data.isUndefined());
    EXPECT_TRUE(
        log.contains("Error: " + c.url + " not found in the settings-pack.zip. Game settings will not work"))
        << log.text();
    if (!c.line.empty())
    {
      EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
  }
}

TEST_F(GameSettingsTest, thePackAGameManifestCarries)
{
  const std::string pack = test_files::read_file(zips + "/pack.zip");
  writeManifest("galeward", &pack);

  // The section is asked for by the bare project name, whereas the tsp URL below spells out the
  // .tsp extension.
  const std::string *section = app::load_custom_tsp_section("galeward");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(*section, pack);
  // The section must be a complete zip archive in itself, readable straight from memory without a
  // file on disk.
  ZipFileSet set;
  ASSERT_TRUE(set.openMemory(section->data(), section->size()));
  EXPECT_EQ(set.size(), 3u);

  ScriptValue data, types;
  EXPECT_TRUE(
      app::load_game_settings(dir.file("user.blk"), "tsp://galeward.tsp#cfg/defaults.blk", data, types));
  EXPECT_EQ(data, kDefaultsData);
  EXPECT_EQ(types, kDefaultsTypes);
}

TEST_F(GameSettingsTest, aManifestWithoutThePackOrNoManifestGivesNone)
{
  writeManifest("plain", nullptr);
  EngineLogCapture log;
  EXPECT_EQ(app::load_custom_tsp_section("plain"), nullptr);
  EXPECT_TRUE(log.contains("Failed to load 'hovlan' section because it's not in the tsp: plain"))
      << log.text();

  // A manifest once kept answers for whatever name is asked, so without this call "none" would be
  // served from plain's manifest and its missing file would go unnoticed.
  app::free_parsed_tsp();
  log.clear();
  EXPECT_EQ(app::load_custom_tsp_section("none"), nullptr);
  EXPECT_TRUE(log.contains("Error: couldn't parse tsp file: " + dir.file("none.tsp"))) << log.text();
  EXPECT_TRUE(
      log.contains("Failed to load custom tsp section, because tsp has not been parsed by the time of "
                   "request: none"))
      << log.text();
}

// A download job installs a new manifest while the launcher runs: the kept one (the first name's) is
// read again once its file changed, and dropped once it is gone.
TEST_F(GameSettingsTest, theKeptManifestFollowsItsFile)
{
  const std::string pack = test_files::read_file(zips + "/pack.zip");
  writeManifest("galeward", &pack, "1.0.5");
  // The distinct version 7.0 tells which of the two manifests an answer came from.
  writeManifest("other", nullptr, "7.0");
  const TsdTspData *kept = app::current_tsp("galeward");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->version, "1.0.5");
  EXPECT_EQ(app::current_tsp("other")->version, "1.0.5"); // the first name wins
  EXPECT_EQ(app::current_tsp("other"), kept);             // an unchanged file is not read again

  writeManifest("galeward", nullptr, "1.0.6"); // replaced: another inode, size and time
  // The name asked for is "other", yet the file watched is that of the kept manifest, so the
  // answer moves to 1.0.6 and not to 7.0.
  ASSERT_NE(app::current_tsp("other"), nullptr);
  EXPECT_EQ(app::current_tsp("other")->version, "1.0.6");
  EngineLogCapture log;
  EXPECT_EQ(app::load_custom_tsp_section("galeward"), nullptr); // the new manifest carries no pack

  // Rewritten in place with the same size: its modification time tells.
  const std::string bytes = test_files::read_file(dir.file("galeward.tsp"));
  std::string changed = bytes;
  const size_t at = changed.find("1.0.6");
  ASSERT_NE(at, std::string::npos);
  // Both versions are five characters long, so the file keeps its size and every other byte its
  // place.
  changed.replace(at, 5, "1.0.7");
  {
    // Opening for both reading and writing keeps the existing file and does not truncate it, so
    // the inode stays the same too.
    std::fstream f(dir.file("galeward.tsp"), std::ios::in | std::ios::out | std::ios::binary);
    f.write(changed.data(), std::streamsize(changed.size()));
  }
  // The access time is left alone and the modification time is set five seconds ahead, so it
  // differs from the earlier one even if both writes fall within the same clock tick.
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("galeward.tsp").c_str(), later, 0), 0);
  EXPECT_EQ(app::current_tsp("other")->version, "1.0.7");

  ASSERT_EQ(unlink(dir.file("galeward.tsp").c_str()), 0);
  // This call notices the missing file and drops the kept manifest, answering null. Only the next
  // call starts afresh, with the name it is given.
  EXPECT_EQ(app::current_tsp("other"), nullptr);
  EXPECT_TRUE(log.contains("Error: couldn't parse tsp file: " + dir.file("galeward.tsp"))) << log.text();
  EXPECT_EQ(app::current_tsp("other")->version, "7.0"); // nothing kept: the name given now
}

TEST_F(GameSettingsTest, thePagesSettingsAreWrittenWithTheirTypes)
{
  ScriptValue data = kDefaultsData;
  data.set("quality", 3.0); // the page's 3
  data.set("name", ScriptValue::string("\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD1\x82"));
  // It has no entry in the types map, so it is left out of the file with a warning, and the save
  // still succeeds.
  data.set("untyped", int32_t(1));
  EngineLogCapture log;
  EXPECT_TRUE(app::save_blk(data, kDefaultsTypes, dir.file("saved.blk")));
  // The type code decides the written form, so the page's 3.0 becomes quality:i=3. Values come
  // before blocks, and the UTF-8 bytes of the name pass through unchanged.
  EXPECT_EQ(test_files::read_file(dir.file("saved.blk")),
            "quality:i=3\r\nfullscreen:b=yes\r\nname:t=\"\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD1\x82\"\r\n\r\n"
            "sound{\r\n  volume:r=0.5\r\n}\r\n");
  EXPECT_TRUE(log.contains("no types information")); // the types map itself is read as integers
  EXPECT_TRUE(log.contains("Warning: missing type for param `untyped`"));

  // What was saved reads back the same.
  ScriptValue back, backTypes;
  EXPECT_TRUE(app::load_game_settings(dir.file("saved.blk"), "file://packs/game.zip#cfg/defaults.blk", back,
                                      backTypes));
  // The saved 3 wins over the pack's 2 and comes back as an integer, no longer the double the page
  // had set.
  EXPECT_EQ(*back.get("quality"), ScriptValue(int32_t(3)));
  EXPECT_EQ(backTypes, kDefaultsTypes);

  log.clear();
  // Saving does not create missing folders: it returns false and logs the path.
  EXPECT_FALSE(app::save_blk(data, kDefaultsTypes, dir.file("no/such/folder/saved.blk")));
  EXPECT_TRUE(log.contains("Warning: failed to save blk to file " + dir.file("no/such/folder/saved.blk")));
}
