// The launcher configuration: merging defaults, loading and saving, single values set by the page,
// and the snapshots worker threads get.
#include "hovlan/launcher/blkDefaults.h"
#include "hovlan/launcher/blkFileSave.h"
#include "hovlan/launcher/blkScriptValue.h"
#include "hovlan/launcher/launcherConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "launcherTestState.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"

namespace
{
using LauncherConfigTest = LauncherStateTest;

// What the user file and the defaults give after the merge; texts compared in the writer's form.
void expectMerge(const std::string &user, const std::string &defaults, const std::string &merged)
{
  SCOPED_TRACE("user: " + user + "\ndefaults: " + defaults);
  const auto target = parseBlk(user);
  const auto dflt = parseBlk(defaults);
  apply_blk_defaults(target.get(), dflt.get());
  EXPECT_EQ(blk_text(*target), blk_text(*parseBlk(merged)));
}

// Reads the configuration as the page's getConfig does (filling the types tree) and gives the map.
ScriptValue getConfig()
{
  ScriptValue map;
  blk_to_script_value(app::launcher_config.values.get(), map, *app::launcher_config.types);
  return map;
}

const std::string kRussian = "language:t=\"\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\"\r\n";
} // namespace

TEST_F(LauncherConfigTest, defaultsFillWhatTheUserLacksOrHoldsWithAnotherType)
{
  expectMerge(kRussian, "language:t=\"English\"\r\n", kRussian);
  expectMerge("language:i=1\r\n", "language:t=\"English\"\r\n", "language:t=\"English\"\r\n");
  expectMerge("mine:i=4\r\n", "download{\r\n  seed:b=yes\r\n  up_speed:i=0\r\n}\r\n",
              "mine:i=4\r\n\r\ndownload{\r\n  seed:b=yes\r\n  up_speed:i=0\r\n}\r\n");
  expectMerge("download{\r\n  seed:b=no\r\n  extra:t=\"u\"\r\n}\r\n",
              "download{\r\n  seed:b=yes\r\n  up_speed:i=0\r\n}\r\n",
              "download{\r\n  seed:b=no\r\n  extra:t=\"u\"\r\n  up_speed:i=0\r\n}\r\n");
}

TEST_F(LauncherConfigTest, everyBlkTypeIsAddedReplacedOrKeptByItsType)
{
  struct Case
  {
    const char *type;
    const char *dflt; // the default value
    const char *user; // another value of the same type
  } cases[] = {
      {"t", "\"d\"", "\"u\""},
      {"i", "5", "6"},
      {"r", "1.5", "2.5"},
      {"p2", "1, 2", "3, 4"},
      {"p3", "1, 2, 3", "4, 5, 6"},
      {"p4", "1, 2, 3, 4", "5, 6, 7, 8"},
      {"ip2", "1, 2", "3, 4"},
      {"ip3", "1, 2, 3", "4, 5, 6"},
      {"b", "yes", "no"},
      {"c", "1, 2, 3, 4", "5, 6, 7, 8"},
      {"m", "[[1, 0, 0] [0, 1, 0] [0, 0, 1] [1, 2, 3]]", "[[2, 0, 0] [0, 2, 0] [0, 0, 2] [4, 5, 6]]"},
      {"i64", "5000000000", "6000000000"},
  };
  for (const Case &c : cases)
  {
    const std::string dflt = std::string("v:") + c.type + "=" + c.dflt + "\r\n";
    const std::string user = std::string("v:") + c.type + "=" + c.user + "\r\n";
    // Added where missing, kept where the user has the type, replaced where another type stands.
    expectMerge("other:i=1\r\n", dflt, "other:i=1\r\n" + dflt);
    expectMerge(user, dflt, user);
    const std::string otherType = c.type == std::string("t") ? "v:i=1\r\n" : "v:t=\"x\"\r\n";
    expectMerge(otherType, dflt, dflt);
  }
}

TEST_F(LauncherConfigTest, theConfigurationIsTheUserFileOverTheShippedDefaults)
{
  const std::string zips = makeZips();
  struct Case
  {
    bool pages;       // scapp.zip with settings.dist.blk beside the launcher
    const char *user; // settings.blk, or null
    const char *expected;
  } cases[] = {
      {true, "language:t=\"Deutsch\"\r\nmine:b=yes\r\n",
       "language:t=\"Deutsch\"\r\nmine:b=yes\r\nchannel:t=\"stable\"\r\n\r\n"
       "download{\r\n  seed:b=yes\r\n  down_limit:b=no\r\n  down_speed:i=0\r\n}\r\n"},
      {true, nullptr,
       "language:t=\"English\"\r\nchannel:t=\"stable\"\r\n\r\n"
       "download{\r\n  seed:b=yes\r\n  down_limit:b=no\r\n  down_speed:i=0\r\n}\r\n"},
      {false, "language:t=\"Deutsch\"\r\n", "language:t=\"Deutsch\"\r\n"},
      {true, "language:t=\"broken\r\n", // a file that does not parse counts as none
       "language:t=\"English\"\r\nchannel:t=\"stable\"\r\n\r\n"
       "download{\r\n  seed:b=yes\r\n  down_limit:b=no\r\n  down_speed:i=0\r\n}\r\n"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove(dir.file("scapp.zip"));
    std::filesystem::remove(app::settings_path);
    if (c.pages) std::filesystem::copy_file(zips + "/scapp.zip", dir.file("scapp.zip"));
    if (c.user) test_files::write_file(app::settings_path, c.user);
    app::launcher_config.types = std::make_unique<DataBlock>();
    app::launcher_config.types->setInt("stale", 1);

    EngineLogCapture log;
    app::load_dist_settings();
    ASSERT_TRUE(app::launcher_config.values);
    EXPECT_EQ(blk_text(*app::launcher_config.values), c.expected);
    EXPECT_EQ(app::launcher_config.types->paramCount(), 0);
    EXPECT_EQ(log.contains("Error: settings.dist.blk not found! scapp.zip is absent or corrupted"), !c.pages);
  }
}

TEST_F(LauncherConfigTest, anUnreadableSettingsFileIsMovedAsideBeforeAnySaveAndThePlayerIsTold)
{
  std::filesystem::copy_file(makeZips() + "/scapp.zip", dir.file("scapp.zip"));
  const std::string mistyped = "game{\r\n  project:t=\"game\r\n}\r\n";
  test_files::write_file(app::settings_path, mistyped);
  EngineLogCapture log;
  app::load_dist_settings();
  // The defaults, and the player's bytes beside them under a name that says what happened.
  EXPECT_EQ(blk_text(*app::launcher_config.values),
            "language:t=\"English\"\r\nchannel:t=\"stable\"\r\n\r\n"
            "download{\r\n  seed:b=yes\r\n  down_limit:b=no\r\n  down_speed:i=0\r\n}\r\n");
  std::string aside;
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("settings.blk.unreadable-", 0) == 0) aside = e.path();
  ASSERT_NE(aside, "");
  EXPECT_EQ(test_files::read_file(aside), mistyped);
  const std::string notice = "The settings file " + app::settings_path +
                             " could not be read (its content is not valid settings): it was moved to " +
                             aside + ", and the default settings are used";
  EXPECT_EQ(app::settings_notice, notice);
  EXPECT_TRUE(log.contains(notice + "\n")) << log.text();

  ASSERT_TRUE(app::save_config());
  EXPECT_EQ(test_files::read_file(aside), mistyped);
  app::free_config();
  EXPECT_EQ(app::settings_notice, "");
  // Read at the next start: nothing more to say.
  app::load_dist_settings();
  EXPECT_EQ(app::settings_notice, "");
}

// A configuration without a value (no defaults and no settings file, or one the page emptied) is saved
// as an empty file, which the next start reads as no settings: no start keeps a copy of a file the
// launcher wrote itself, nor tells the player of one.
TEST_F(LauncherConfigTest, aConfigurationWithoutValuesIsReadBackAtEveryStartWithoutANotice)
{
  const std::string zips = makeZips();
  struct Case
  {
    const char *name;
    bool pages;                         // scapp.zip with settings.dist.blk beside the launcher
    std::function<void()> changeConfig; // what the page does before the exit's save
  } cases[] = {
      {"no app pages and no settings file", false, [] {}},
      {"the page emptied the configuration", true,
       []
       {
         getConfig();
         ASSERT_TRUE(app::set_config(ScriptValue::makeMap()));
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("scapp.zip"));
    std::filesystem::remove(app::settings_path);
    if (c.pages) std::filesystem::copy_file(zips + "/scapp.zip", dir.file("scapp.zip"));
    for (int start = 1; start <= 3; start++)
    {
      SCOPED_TRACE(start);
      app::load_dist_settings();
      EXPECT_EQ(app::settings_notice, "");
      c.changeConfig();
      ASSERT_TRUE(app::save_config());
      EXPECT_EQ(test_files::read_file(app::settings_path), "");
      app::free_config();
    }
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("settings.blk.unreadable-", 0), std::string::npos)
          << e.path();
  }
}

TEST_F(LauncherConfigTest, aRussianValueSurvivesGetSetAndSaveByteForByte)
{
  const std::string zips = makeZips();
  std::filesystem::copy_file(zips + "/scapp.zip", dir.file("scapp.zip"));
  test_files::write_file(app::settings_path, kRussian);
  app::load_dist_settings();
  ASSERT_TRUE(app::save_config());
  const std::string saved = test_files::read_file(app::settings_path);
  EXPECT_NE(saved.find(kRussian), std::string::npos) << saved;

  const ScriptValue map = getConfig();
  EXPECT_EQ(*map.get("language"),
            ScriptValue::string("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", true));
  EXPECT_TRUE(script_value_to_blk(map, app::launcher_config.values.get(), app::launcher_config.types.get()));
  ASSERT_TRUE(app::save_config());
  EXPECT_EQ(test_files::read_file(app::settings_path), saved);
}

TEST_F(LauncherConfigTest, setConfigBeforeAnyGetConfigChangesNothing)
{
  test_files::write_file(app::settings_path, "language:t=\"Deutsch\"\r\n");
  app::load_dist_settings();
  ScriptValue map = ScriptValue::makeMap();
  map.set("language", ScriptValue::string("English", true));
  EngineLogCapture log;
  EXPECT_FALSE(app::set_config(map));
  EXPECT_EQ(blk_text(*app::launcher_config.values), "language:t=\"Deutsch\"\r\n");
  EXPECT_TRUE(log.contains("Warning: missing type for param `language`"));
  // Nor does an empty map, which would otherwise empty it.
  EXPECT_FALSE(app::set_config(ScriptValue::makeMap()));
  EXPECT_EQ(blk_text(*app::launcher_config.values), "language:t=\"Deutsch\"\r\n");
}

// The page's setConfig makes its map the configuration, in a new tree that takes the old one's place
// only when every value was taken: one it cannot take leaves the configuration, and the file saved
// after it, as they were (the project included).
TEST_F(LauncherConfigTest, setConfigTakesAllOfTheMapOrNothing)
{
  const std::string before = "language:t=\"English\"\r\nodd:p2=1, 2\r\n\r\n"
                             "game{\r\n  project:t=\"galeward\"\r\n  bg_update:b=no\r\n}\r\n\r\n"
                             "download{\r\n  seed:b=yes\r\n  down_speed:i=0\r\n}\r\n";
  test_files::write_file(app::settings_path, before);
  app::load_dist_settings();
  getConfig();

  const auto withDownload = [](const char *name, ScriptValue value)
  {
    ScriptValue download = ScriptValue::makeMap();
    download.set("seed", false);
    download.set(name, std::move(value));
    ScriptValue m = ScriptValue::makeMap();
    m.set("language", ScriptValue::string("Russian", true));
    m.set("download", download);
    return m;
  };
  ScriptValue arrayValue = ScriptValue::makeArray();
  arrayValue.push(int32_t(1));
  ScriptValue blockForParam = ScriptValue::makeMap();
  blockForParam.set("x", int32_t(1));
  struct Case
  {
    const char *name;
    ScriptValue value;
  } cases[] = {
      {"a key of 10 MB", withDownload(std::string(10 * 1024 * 1024, 'k').c_str(), int32_t(1))},
      {"a BLK statement as a key", withDownload("@include", ScriptValue::string("/etc/passwd"))},
      {"a line break in a key", withDownload("down\nspeed", int32_t(1))},
      {"a key the configuration does not have", withDownload("unknown", int32_t(1))},
      {"an array for a number", withDownload("down_speed", arrayValue)},
      {"a text for a number", withDownload("down_speed", ScriptValue::string("fast"))},
      {"a map for a number", withDownload("down_speed", blockForParam)},
      {"a value of a type the page is not given", withDownload("seed", true)},
      {"not a map", ScriptValue::string("language")},
  };
  cases[7].value.set("odd", int32_t(1));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(app::set_config(c.value));
    EXPECT_EQ(blk_text(*app::launcher_config.values), before);
  }
  ASSERT_TRUE(app::save_config());
  EXPECT_EQ(test_files::read_file(app::settings_path), before);

  // All taken: the map is the configuration; what it leaves out is gone (the project, and the Point2
  // the page never sees).
  EXPECT_TRUE(app::set_config(withDownload("down_speed", 2048.0)));
  EXPECT_EQ(blk_text(*app::launcher_config.values),
            "language:t=\"Russian\"\r\n\r\ndownload{\r\n  seed:b=no\r\n  down_speed:i=2048\r\n}\r\n");
  EXPECT_TRUE(app::set_config(ScriptValue::makeMap()));
  EXPECT_EQ(blk_text(*app::launcher_config.values), "");
}

// A page drops a value by leaving it out of the map it sets: the configuration becomes the map.
TEST_F(LauncherConfigTest, setConfigReplacesTheConfigurationWithTheMap)
{
  test_files::write_file(app::settings_path, "a:i=1\r\nb:i=2\r\nblock{\r\n  c:b=yes\r\n}\r\n");
  app::load_dist_settings();
  getConfig();
  struct Case
  {
    const char *name;
    ScriptValue map;
    const char *expected;
  } cases[] = {
      {"one value of two", map({{"a", ScriptValue(int32_t(5))}}), "a:i=5\r\n"},
      {"a block without the value beside it", map({{"block", map({})}}), "block{\r\n}\r\n"},
      {"the values in another order",
       map({{"block", map({{"c", ScriptValue(false)}})}, {"b", ScriptValue(int32_t(3))}}),
       "b:i=3\r\n\r\nblock{\r\n  c:b=no\r\n}\r\n"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(app::set_config(c.map));
    EXPECT_EQ(blk_text(*app::launcher_config.values), c.expected);
  }
  // A key the file cannot hold: refused whole, the configuration stays.
  EXPECT_FALSE(app::set_config(map({{"a", ScriptValue(int32_t(7))}, {"line\nbreak", ScriptValue(int32_t(1))}})));
  EXPECT_EQ(blk_text(*app::launcher_config.values), "b:i=3\r\n\r\nblock{\r\n  c:b=no\r\n}\r\n");
}

TEST_F(LauncherConfigTest, setConfigValueNeedsTheTypesOfAReadConfiguration)
{
  EngineLogCapture log;
  EXPECT_FALSE(app::set_config_value("download/seed", ScriptValue(false)));
  EXPECT_TRUE(log.contains("Warning: tried to set 'download/seed' to launcher config, but it hadn't been "
                           "initialized yet"));

  test_files::write_file(
      app::settings_path,
      "language:t=\"English\"\r\nodd:p2=1, 2\r\ndownload{\r\n  seed:b=yes\r\n  down_speed:i=0\r\n}\r\n");
  app::load_dist_settings();

  // Before the page has read the configuration there are no types.
  log.clear();
  EXPECT_FALSE(app::set_config_value("download/seed", ScriptValue(false)));
  EXPECT_TRUE(
      log.contains("Warning: tried to set 'download/seed' to launcher config, but there is no subblock "
                   "'download' in either config or types datablock"))
      << log.text();
  EXPECT_TRUE(app::launcher_config.values->getBlockByName(app::launcher_config.values->getNameId("download"))
                  ->getBool("seed", false));

  getConfig();
  app::launcher_config.types->setInt("zero", 0); // a types entry no carried type has
  struct Case
  {
    const char *path;
    ScriptValue value;
    bool result;
    const char *line; // expected in the log, or null
  } cases[] = {
      {"download/seed", ScriptValue(false), true, nullptr},
      {"download/down_speed", ScriptValue(500.0), true, nullptr},
      {"language", ScriptValue::string("Deutsch"), true, nullptr},
      {"odd", ScriptValue(int32_t(1)), false, "Warning, tried to set datablock value of unknown type 4"},
      {"zero", ScriptValue(int32_t(1)), false, "Warning, tried to set datablock value of unknown type 0"},
      {"download/none", ScriptValue(int32_t(1)), false, "BLK param missing: block='download', param='none'"},
      {"nothing/seed", ScriptValue(true), false, "there is no subblock 'nothing'"},
      {"", ScriptValue(true), false, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    log.clear();
    EXPECT_EQ(app::set_config_value(c.path, c.value), c.result);
    if (c.line)
    {
      EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
  }
  EXPECT_EQ(
      blk_text(*app::launcher_config.values),
      "language:t=\"Deutsch\"\r\nodd:p2=1, 2\r\n\r\ndownload{\r\n  seed:b=no\r\n  down_speed:i=500\r\n}\r\n");
  EXPECT_FALSE(app::set_config_value(nullptr, ScriptValue(true)));
}

TEST_F(LauncherConfigTest, savingNeedsAConfigurationAndAWritableFile)
{
  EngineLogCapture log;
  EXPECT_FALSE(app::save_config());
  EXPECT_TRUE(log.contains("Warning: tried to save config, that hasn't been initialized"));

  app::load_dist_settings();
  app::launcher_config.values->setStr("language", "English");
  // The log and the last failure name the file and why it was not written.
  struct Case
  {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("missing/settings.blk"), "no folder to write it in"},
      {dir.file("folder"), "it is a folder, not a regular file"},
  };
  std::filesystem::create_directories(dir.file("folder"));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    log.clear();
    app::settings_path = c.path;
    EXPECT_FALSE(app::save_config());
    EXPECT_TRUE(log.contains("Warning: failed to save blk to file " + c.path + ": " + c.reason)) << log.text();
    const app::SaveFailure *failure = app::last_save_failure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->file, c.path);
    EXPECT_EQ(failure->reason, c.reason);
  }

  app::settings_path = dir.file("settings.blk");
  EXPECT_TRUE(app::save_config());
  EXPECT_EQ(test_files::read_file(app::settings_path), "language:t=\"English\"\r\n");
  EXPECT_EQ(app::last_save_failure(), nullptr);
}

TEST_F(LauncherConfigTest, snapshotsAreCopiesTheUiThreadCanChangeAfterwards)
{
  EXPECT_EQ(app::download_config_snapshot(), nullptr);
  EXPECT_EQ(app::language_snapshot(), std::nullopt);

  test_files::write_file(app::settings_path,
                         "language:t=\"Deutsch\"\r\ndownload{\r\n  seed:b=no\r\n  down_speed:i=7\r\n"
                         "  peers{\r\n    max:i=3\r\n  }\r\n}\r\n");
  app::load_dist_settings();
  const std::unique_ptr<DataBlock> download = app::download_config_snapshot();
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(app::language_snapshot(), "Deutsch");

  // The page replaces the configuration: the snapshot keeps what it copied.
  getConfig();
  script_value_to_blk(ScriptValue::makeMap(), app::launcher_config.values.get(),
                      app::launcher_config.types.get());
  EXPECT_EQ(blk_text(*download), "seed:b=no\r\ndown_speed:i=7\r\n\r\npeers{\r\n  max:i=3\r\n}\r\n");
  EXPECT_EQ(app::download_config_snapshot(), nullptr);

  EngineLogCapture log;
  EXPECT_EQ(app::language_snapshot(), std::nullopt);
  app::launcher_config.values->setInt("language", 2);
  EXPECT_EQ(app::language_snapshot(), std::nullopt);
  EXPECT_TRUE(log.contains("BLK param missing: block='', param='language'")) << log.text();
  EXPECT_TRUE(log.contains("BLK type error")) << log.text();
}
