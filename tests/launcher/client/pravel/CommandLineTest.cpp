/*
 * Checks how the launcher's command line becomes tokens and how values are read from them. Text is
 * split into the token list in the shared state, which the switch lookups, the forced values and
 * the DMM credentials then read; the last test checks the form in which tokens are logged. Since
 * that state outlives a single call, table tests reset it before each row.
 */
#include "pravel/commandLine.h"

#include "pravelTestSupport.h"

#include <vector>

using pravel::state;

TEST(SplitStringTest, table)
{
  struct Case
  {
    const char *text;
    char sep;
    bool escaping;
    std::vector<std::string> tokens;
  } cases[] = {
      {"-appid x -localversion 1", ' ', false, {"-appid", "x", "-localversion", "1"}},
      {"a  b", ' ', false, {"a", "", "b"}},
      {"a b ", ' ', false, {"a", "b", ""}},
      {"a b  ", ' ', false, {"a", "b", "", ""}},
      {" a", ' ', false, {" a"}}, // a separator at position 0 belongs to the first token
      {"single", ' ', false, {"single"}},
      {"", ' ', false, {}},
      {nullptr, ' ', false, {}},
      {"a\\ b c", ' ', true, {"a b", "c"}},
      {"a\\ b c", ' ', false, {"a\\", "b", "c"}},
      {"x;y\\;z;", ';', true, {"x", "y;z", ""}},
      {"\"C:\\Program Files\\x\"", ' ', false, {"\"C:\\Program", "Files\\x\""}}, // no quoting
  };
  for (const Case &c : cases)
  {
    // Starting with an entry shows that split_string appends to the list and does not clear it,
    // even for empty or null text.
    std::vector<std::string> out = {"kept"};
    pravel::split_string(c.text, out, c.sep, c.escaping);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(out, expected) << (c.text ? c.text : "(null)");
  }
}

class CommandLineTest : public PravelTest
{
};

TEST_F(CommandLineTest, switchesAreWholeCaseSensitiveTokens)
{
  // find_arg gives the token's index: "-postinstall" is 0, "-Background" 1 and "x" 2. Neither the
  // other case of "-background" nor the longer "-backgroundx" may count as a match.
  pravel::tokenize_command_line("-postinstall -Background x -backgroundx");
  EXPECT_EQ(pravel::find_arg("-postinstall"), 0);
  EXPECT_EQ(pravel::find_arg("x"), 2);
  EXPECT_FALSE(pravel::has_arg("-background"));
  EXPECT_FALSE(pravel::has_arg("postinstall"));
  // A blank follows each token, the last one too.
  EXPECT_EQ(pravel::join_args(), "-postinstall -Background x -backgroundx ");
  // A second call replaces the earlier tokens, so an empty line leaves none.
  pravel::tokenize_command_line("");
  EXPECT_EQ(pravel::join_args(), "");
}

TEST_F(CommandLineTest, forcedValuesTakeTheNextTokenAsIs)
{
  struct Case
  {
    const char *line;
    const char *appId, *version, *execPath;
  } cases[] = {
      {"-appid game -localversion 1.2.3 -execpath bin/hovlan", "game", "1.2.3", "bin/hovlan"},
      // A '\\' is a character of the launcher's name (as the system names the file), no separator.
      {"-execpath Hov\\lan", "", "", "Hov\\lan"},
      {"-appid  -localversion 7", "", "7", ""}, // an empty token is a value
      {"-localversion 7 -appid", "", "7", ""},  // the last token has no value
      {"-appid a -appid b", "a", "", ""},       // the first occurrence counts
      {"-execpath ./hovlan/", "", "", "hovlan"},
  };
  for (const Case &c : cases)
  {
    // Without the reset, a value forced by one row would still be there in a later row that
    // expects it empty.
    pravel::reset_state();
    pravel::tokenize_command_line(c.line);
    pravel::read_forced_values();
    EXPECT_EQ(state().appId, c.appId) << c.line;
    EXPECT_EQ(state().localVersion, c.version) << c.line;
    EXPECT_EQ(state().execPath, c.execPath) << c.line;
  }
  // The captured log covers all rows, so these three messages come from different ones. The path
  // is logged in its cleaned form: "./hovlan/" has lost its leading "./" and its trailing slash.
  EXPECT_TRUE(log_.contains("Gui app executable path was forced by command line option: hovlan"));
  EXPECT_TRUE(log_.contains("Gui app ID was forced by command line option: "));
  EXPECT_TRUE(log_.contains("Gui app local version was forced by command line option: 7"));
}

TEST_F(CommandLineTest, dmmCredentialsIgnoreTheFirstCharacter)
{
  // read_dmm_credentials also takes these two variables, so values set on the machine would break
  // the rows that expect empty strings.
  ScopedEnv noId("DMM_USER_ID", nullptr), noToken("DMM_TOKEN", nullptr);
  struct Case
  {
    std::vector<std::string> tokens;
    const char *viewerId, *token;
  } cases[] = {
      {{"/viewer_id=12", "/onetime_token=ab cd"}, "12", "ab cd"},
      {{"-viewer_id=12", "xonetime_token="}, "12", ""},
      {{"viewer_id=12", "onetime_token=t"}, "", ""}, // without a leading character nothing matches
      {{"/viewer_id=1", "/viewer_id=2"}, "2", ""},   // the last one wins
      {{"/VIEWER_ID=1", "-viewer_id"}, "", ""},
  };
  for (const Case &c : cases)
  {
    pravel::reset_state();
    // Tokens are set directly, so that a value can hold a blank, as in "ab cd".
    state().tokens = c.tokens;
    pravel::read_dmm_credentials();
    EXPECT_EQ(state().viewerId, c.viewerId) << c.tokens[0];
    EXPECT_EQ(state().oneTimeToken, c.token) << c.tokens[0];
  }
}

TEST_F(CommandLineTest, dmmCredentialsFromTheEnvironmentYieldToTokens)
{
  ScopedEnv id("DMM_USER_ID", "env-id"), token("DMM_TOKEN", "env-token");
  pravel::read_dmm_credentials();
  EXPECT_EQ(state().viewerId, "env-id");
  EXPECT_EQ(state().oneTimeToken, "env-token");
  // Only the token is given here, so the id must still be the environment's: each credential is
  // overridden by itself.
  state().tokens = {"/onetime_token=arg-token"};
  pravel::read_dmm_credentials();
  EXPECT_EQ(state().viewerId, "env-id");
  EXPECT_EQ(state().oneTimeToken, "arg-token");
}

TEST(TokensForLogTest, oneTimeTokenValuesAreLeftOut)
{
  EXPECT_EQ(pravel::tokens_for_log({"-appid", "x", "/viewer_id=7", "/onetime_token=SECRET", "-background"}),
            "-appid x /viewer_id=7 /onetime_token= -background");
  // The name is found inside a token too, and the cut comes right after its "=", so "S1" goes and
  // "a/onetime_token=" stays.
  EXPECT_EQ(pravel::tokens_for_log({"a/onetime_token=S1", "-x"}), "a/onetime_token= -x");
  EXPECT_EQ(pravel::tokens_for_log({}), "");
}
