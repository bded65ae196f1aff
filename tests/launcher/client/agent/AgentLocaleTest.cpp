/*
 * Checks the built-in locale table against an independent reading of the same CSV, then the
 * lookups made on it. A Python script turns the CSV into delimited records, which are compared
 * with what agent_text() gives in both languages. The language lives in the shared
 * agent_settings(), so each switch sets it first and then calls agent_init_locale() before any
 * text is looked up.
 */
#include "agent/agentLocale.h"
#include "agent/agentSettings.h"

#include "testPaths.h"

#include "support/TestTempDir.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct LocaleRow
{
  std::string key, english, russian;
};

// The table as Python's csv module reads it.
std::vector<LocaleRow> python_rows()
{
  TestTempDir dir;
  const std::string out = dir / "rows.txt";
  EXPECT_EQ(testRunProgram({"/usr/bin/python3", kReadLocaleScript, kLocaleCsv}, out), 0);
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<LocaleRow> rows;
  size_t at = 0;
  // Byte 0x1e ends a record and 0x1f parts its fields: a record of menu/exit, Exit and the Russian
  // text gives a = 9 and b = 14. Anything after the last 0x1e is dropped.
  for (size_t end; (end = text.find('\x1e', at)) != std::string::npos; at = end + 1)
  {
    const std::string record = text.substr(at, end - at);
    const size_t a = record.find('\x1f'), b = record.find('\x1f', a + 1);
    rows.push_back({record.substr(0, a), record.substr(a + 1, b - a - 1), record.substr(b + 1)});
  }
  return rows;
}

// A failed assertion returns from this helper only; the calling test goes on.
void use_language(const char *language)
{
  agent_settings().setLanguage(language);
  ASSERT_TRUE(agent_init_locale()) << language;
}

TEST(AgentLocaleTest, everyTextIsWhatCsvReadersRead)
{
  const std::vector<LocaleRow> rows = python_rows();
  // With no rows, both loops below would pass without comparing anything.
  ASSERT_EQ(rows.size(), 45u);
  use_language("English");
  for (const LocaleRow &row : rows) EXPECT_EQ(agent_text(row.key.c_str()), row.english) << row.key;
  use_language("Russian");
  for (const LocaleRow &row : rows) EXPECT_EQ(agent_text(row.key.c_str()), row.russian) << row.key;
}

TEST(AgentLocaleTest, tableIsTheBuiltInOneWithCrLfRows)
{
  size_t size = 0;
  const char *data = agent_load_locale(size);
  ASSERT_NE(data, nullptr);
  std::ifstream in(kLocaleCsv, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Built with the size, so a NUL byte in the data is compared too instead of ending the string.
  EXPECT_EQ(std::string(data, size), file);
  const std::string header = "<ID|readonly|noverify>;<English>;<Russian>\r\n";
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_NE(file.find("\r\n;;\r\n"), std::string::npos);
  // The test of at > 0 comes first because a line feed at offset 0 has no byte before it.
  for (size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && file[at - 1] == '\r') << at;
}

TEST(AgentLocaleTest, languagesAndMissingKeys)
{
  use_language("Russian");
  EXPECT_STREQ(agent_text("menu/exit"), "Выход");
  EXPECT_STREQ(agent_text("settings/name"), "Vornak.Net Agent");
  use_language("English");
  EXPECT_STREQ(agent_text("menu/exit"), "Exit");
  // The menu order ends at the first key the table does not hold: it gives back itself.
  EXPECT_STREQ(agent_text("menu/order6"), "muster");
  EXPECT_STREQ(agent_text("menu/order7"), "menu/order7");
  EXPECT_STREQ(agent_text("game/unknown"), "game/unknown");
  EXPECT_STREQ(agent_text("MENU/EXIT"), "MENU/EXIT"); // case-sensitive
  EXPECT_STREQ(agent_text(""), "");
}
} // namespace
