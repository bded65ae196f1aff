/*
 * Checks the path of localized texts from a CSV table to the caller. The header row picks a
 * language column, the row reader unescapes the cells, and a load publishes them for lookup by
 * key. The loaded texts are shared by the whole process, so the lookup tests load their own table
 * first. Tests whose result depends on the interface language set the locale variables through
 * LocaleEnv.
 */
#include "engine2/coreUtil/localization/internal/localizationCsv.h"
#include "engine2/coreUtil/localization/localization.h"

#include "engine2/ioSys/dataBlock.h"

#include "support/scopedEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace localization_detail;

namespace
{
using Rows = std::vector<std::pair<std::string, std::string>>;

// The locale variables for the scope (null: unset).
struct LocaleEnv
{
  // The parameters stand in the order in which the variables are consulted: LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG.
  LocaleEnv(const char *language, const char *lcAll, const char *lcMessages, const char *lang)
      : language_("LANGUAGE", language), lcAll_("LC_ALL", lcAll), lcMessages_("LC_MESSAGES", lcMessages),
        lang_("LANG", lang)
  {
  }
  ScopedEnv language_, lcAll_, lcMessages_, lang_;
};

// Columns are counted from 0 after the key column, so 0 is the first language. A failed read is
// reported without ending the test, and the rows gathered so far are still returned.
Rows read_rows(const std::string &csv, int column)
{
  Rows rows;
  EXPECT_TRUE(localization_read_csv_rows(csv.data(), int(csv.size()), column, rows)) << csv;
  return rows;
}

TEST(LocalizationCsvTest, headerNamesTheLanguageColumn)
{
  // The expected column leaves out the ID cell, and -1 means not found. The name is what stands
  // between the angle brackets, or the whole cell without them, and it must match in letter case.
  struct Case
  {
    const char *header;
    const char *language;
    int column;
  } cases[] = {
      {"<ID|readonly|noverify>;<English>;<Russian>\r\n", "English", 0},
      {"<ID|readonly|noverify>;<English>;<Russian>\r\n", "Russian", 1},
      {"\xEF\xBB\xBF<ID>;<English>;<Russian>\r\n", "Russian", 1}, // byte-order mark
      {"ID;English;Russian\r\n", "Russian", 1},                   // no angle brackets
      {"ID;x <Russian> y;<English>\r\n", "Russian", 0},           // after the first '<'
      {"<ID>;<english>;<Russian>\r\n", "English", -1},            // other letter case: not found
      {"<ID>;<English>;<Russian>\r\n", "German", -1},
      {"<ID>;<English>;\"<Rus;sian>\"\r\n", "Rus;sian", 1},   // a quoted cell with the separator
      {"<ID>;<English>\r\n<X>;<Russian>\r\n", "Russian", -1}, // only the first row is the header
      {"<ID>\r\n", "English", -1},
      {"", "English", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(localization_read_csv_header(c.header, int(strlen(c.header)), c.language), c.column)
        << c.header << " " << c.language;
}

TEST(LocalizationCsvTest, cellsFollowTheQuotingAndEscapeRules)
{
  // Inside quotes a separator and a line break are text, and a doubled quote gives one. The
  // escapes \n, \r and \t are converted, while any other backslash stays, even one just before a
  // separator. Rows with an empty key and blank lines are dropped, but a key with an empty text is
  // kept, and so are repeated keys.
  const std::string csv = "\xEF\xBB\xBF<ID>;<English>;<Russian>\r\n"
                          "quoted;\"x;y \"\"q\"\" line\r\nbreak\";ru\r\n"
                          "newline;one\\ntwo\\r\\tend;ru\r\n"
                          "other;one\\xtwo\\;ru\r\n"
                          ";;\r\n"
                          "empty;;ru\r\n"
                          "\r\n"
                          "after;\"quoted\"tail;ru\r\n"
                          "twice;first;ru\r\n"
                          "twice;second;ru\r\n"
                          "last;no line end;ru";
  const Rows expected = {
      {"quoted", "x;y \"q\" line\r\nbreak"},
      {"newline", "one\ntwo\r\tend"},
      {"other", "one\\xtwo\\"},
      {"empty", ""},
      {"after", "quotedtail"},
      {"twice", "first"},
      {"twice", "second"},
      {"last", "no line end"},
  };
  EXPECT_EQ(read_rows(csv, 0), expected);
  // Reading the next column shows that quotes, line breaks and backslashes in the first one did
  // not shift the cells after it.
  const Rows russian = read_rows(csv, 1);
  ASSERT_EQ(russian.size(), expected.size());
  for (const auto &row : russian) EXPECT_EQ(row.second, "ru") << row.first;
}

TEST(LocalizationCsvTest, aRowWithoutTheColumnFailsTheRead)
{
  // The row "short" ends after its first text, so column 0 can be read from the whole table but
  // column 1 cannot.
  const std::string csv = "<ID>;<English>;<Russian>\r\nfull;a;b\r\nshort;a\r\n";
  Rows rows;
  EXPECT_TRUE(localization_read_csv_rows(csv.data(), int(csv.size()), 0, rows));
  rows.clear();
  EXPECT_FALSE(localization_read_csv_rows(csv.data(), int(csv.size()), 1, rows));
}

TEST(LocalizationCsvTest, keysUpTo255BytesAreRead)
{
  // 255 bytes is the longest key accepted; the next test starts at 256.
  const std::string key(255, 'k');
  const std::string csv = "<ID>;<English>\r\n" + key + ";text\r\n";
  EXPECT_EQ(read_rows(csv, 0), (Rows{{key, "text"}}));
}

using LocalizationDeathTest = ::testing::Test;

// EXPECT_EXIT runs the load in a child process, so the fatal exit does not end the test program.
// Up to 4096 bytes the message gives the key's exact length; from 4097 on it names just the limit.
TEST_F(LocalizationDeathTest, aLongerKeyIsFatal)
{
  struct Case
  {
    size_t length;
    const char *message;
  } cases[] = {
      {256, "Too long key in CSV, len = 256, key = kkkk"},
      {4096, "Too long key in CSV, len = 4096, key = kkkk"},
      {4097, "key longer than 4096 bytes in CSV"},
  };
  for (const Case &c : cases)
  {
    const std::string csv = "<ID>;<English>\r\n" + std::string(c.length, 'k') + ";text\r\n";
    EXPECT_EXIT(load_localization_csv(csv.data(), int(csv.size()), "English"), ::testing::ExitedWithCode(1),
                c.message)
        << c.length;
  }
}

TEST(LocalizationTest, hashIsDjb2)
{
  // The hash starts at 5381 and for each byte multiplies by 33 and adds the byte: 5381 * 33 + 97 =
  // 177670 for "a". Longer keys wrap around in 32 bits.
  EXPECT_EQ(localization_hash(""), 5381u);
  EXPECT_EQ(localization_hash("a"), 177670u);
  EXPECT_EQ(localization_hash("menu/exit"), 3910090691u);
}

TEST(LocalizationTest, loadPicksTheColumnAndReplacesEarlierTexts)
{
  LocaleEnv env(nullptr, nullptr, nullptr, "C");
  const std::string csv = "<ID>;<English>;<Russian>\r\nmenu/exit;Exit;Выход\r\nonly/english;Yes;\r\n";
  ASSERT_TRUE(load_localization_csv(csv.data(), int(csv.size()), "Russian"));
  EXPECT_STREQ(get_localized_text("menu/exit"), "Выход");
  // An empty cell is a text of its own: the lookup gives "" and neither the key nor the English
  // text.
  EXPECT_STREQ(get_localized_text("only/english"), "");
  // The fast lookup returns the address of a slot, which a caller may keep across loads. The next
  // load changes what the slot points to, while the old text itself stays in memory. The second
  // argument asks for a search that ignores letter case.
  const char *const *slot = get_localized_text_fast("menu/exit", false);
  ASSERT_NE(slot, nullptr);
  const char *russian = *slot;

  ASSERT_TRUE(load_localization_csv(csv.data(), int(csv.size()), "English"));
  EXPECT_STREQ(*slot, "Exit");    // the same slot, now English
  EXPECT_STREQ(russian, "Выход"); // texts handed out earlier stay valid
  EXPECT_EQ(get_localized_text_fast("MENU/EXIT", false), nullptr);
  ASSERT_NE(get_localized_text_fast("MENU/EXIT", true), nullptr);
  EXPECT_STREQ(*get_localized_text_fast("MENU/EXIT", true), "Exit");

  // A table without the key of an earlier load: the key has no text any more.
  const std::string other = "<ID>;<English>\r\nmenu/settings;Details...\r\n";
  ASSERT_TRUE(load_localization_csv(other.data(), int(other.size()), "English"));
  EXPECT_EQ(get_localized_text_fast("menu/exit", false), nullptr);
  EXPECT_STREQ(get_localized_text("menu/settings"), "Details...");
}

TEST(LocalizationTest, aFailedLoadKeepsTheEarlierTexts)
{
  const std::string good = "<ID>;<English>\r\nkept/key;kept\r\n";
  ASSERT_TRUE(load_localization_csv(good.data(), int(good.size()), "English"));
  // The first row is good and the second lacks its text cell. The load must fail as a whole,
  // without "new" having replaced "kept".
  const std::string bad = "<ID>;<English>\r\nkept/key;new\r\nbroken\r\n";
  EXPECT_FALSE(load_localization_csv(bad.data(), int(bad.size()), "English"));
  EXPECT_STREQ(get_localized_text("kept/key"), "kept");
}

TEST(LocalizationTest, aLanguageWithoutColumnFallsBackToTheInterfaceLanguageThenTheFirstColumn)
{
  const std::string csv = "<ID>;<English>;<Russian>\r\nk;en;ru\r\n";
  {
    // The table has no German column, so the interface language decides, and "ru_RU" selects
    // Russian. A null language takes the same path.
    LocaleEnv env(nullptr, nullptr, nullptr, "ru_RU.UTF-8");
    ASSERT_TRUE(load_localization_csv(csv.data(), int(csv.size()), "German"));
    EXPECT_STREQ(get_localized_text("k"), "ru");
    ASSERT_TRUE(load_localization_csv(csv.data(), int(csv.size()), nullptr));
    EXPECT_STREQ(get_localized_text("k"), "ru");
  }
  {
    // Neither the requested "Russian" nor the interface's French matches a header, since
    // "<russian>" differs in letter case, so the first column is used.
    LocaleEnv env(nullptr, nullptr, nullptr, "fr_FR.UTF-8");
    const std::string lower = "<ID>;<russian>;<english>\r\nk;first;second\r\n";
    ASSERT_TRUE(load_localization_csv(lower.data(), int(lower.size()), "Russian"));
    EXPECT_STREQ(get_localized_text("k"), "first");
  }
}

TEST(LocalizationTest, missingKeysGiveThemselvesFromOneKeptCopy)
{
  const std::string csv = "<ID>;<English>\r\nmenu/order0;galeward\r\n";
  ASSERT_TRUE(load_localization_csv(csv.data(), int(csv.size()), "English"));
  std::string key = "menu/order7";
  const char *first = get_localized_text(key.c_str());
  // Changing the caller's buffer shows that the returned text is a copy; the next lookup of the
  // same key must give the same pointer.
  key = "changed";
  EXPECT_STREQ(first, "menu/order7");
  EXPECT_EQ(get_localized_text("menu/order7"), first);
  // The kept copy does not turn the key into a known one: the fast lookup still reports it as
  // missing.
  EXPECT_EQ(get_localized_text_fast("menu/order7", false), nullptr);
  EXPECT_EQ(get_localized_text(nullptr), nullptr);
}

TEST(LocalizationTest, defaultLanguageComesFromTheFirstLocaleVariableSet)
{
  // An empty variable counts as unset, a list such as "ru:en" gives its first entry, and encoding
  // and modifier are ignored. Chinese depends on the region, and "zh_HK" falls back to English
  // like an unknown language.
  struct Case
  {
    const char *language, *lcAll, *lcMessages, *lang;
    const char *expected;
  } cases[] = {
      {"ru:en", "de_DE.UTF-8", nullptr, nullptr, "Russian"},
      {"", "de_DE.UTF-8", "fr_FR", "it_IT", "German"},
      {nullptr, nullptr, "fr_FR.UTF-8@euro", "it_IT", "French"},
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "Portuguese"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "TChinese"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "SChinese"},
      {nullptr, nullptr, nullptr, "zh_HK.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "JA_JP", "Japanese"},
      {nullptr, nullptr, nullptr, "C", "English"},
      {nullptr, nullptr, nullptr, "nl_NL.UTF-8", "English"},
      {nullptr, nullptr, nullptr, nullptr, "English"},
  };
  for (const Case &c : cases)
  {
    // Built anew in each round, so that one case's variables do not reach the next.
    LocaleEnv env(c.language, c.lcAll, c.lcMessages, c.lang);
    EXPECT_STREQ(get_default_language(), c.expected) << (c.lang ? c.lang : "-");
  }
}

TEST(LocalizationTest, englishVariantFollowsTheInterfaceRegion)
{
  // US and GB have their own entries; any other region, even one that is not English-speaking,
  // takes "english_other". Without a config, or for another language, the name comes back
  // unchanged.
  DataBlock config;
  config.setStr("english_us", "American");
  config.setStr("english_gb", "British");
  config.setStr("english_other", "World");
  struct Case
  {
    const char *lang;
    const char *withConfig;
  } cases[] = {
      {"en_US.UTF-8", "American"},
      {"en_GB.UTF-8", "British"},
      {"en_AU.UTF-8", "World"},
      {"ru_RU.UTF-8", "World"},
  };
  for (const Case &c : cases)
  {
    LocaleEnv env(nullptr, nullptr, nullptr, c.lang);
    EXPECT_STREQ(get_english_variant("English", &config), c.withConfig) << c.lang;
    EXPECT_STREQ(get_english_variant("English", nullptr), "English") << c.lang;
    EXPECT_STREQ(get_english_variant("Russian", &config), "Russian") << c.lang;
  }
  // For "en_US" this config has neither "english_us" nor "english_other", so the plain name is
  // returned and the British entry is not used in their place.
  DataBlock partial;
  partial.setStr("english_gb", "British");
  LocaleEnv env(nullptr, nullptr, nullptr, "en_US");
  EXPECT_STREQ(get_english_variant("English", &partial), "English");
}
} // namespace
