/*
 * Splits a command line into tokens, keeps them in the shared program state and reads settings out
 * of them. The lookups all go through find_arg, so the tokens must be in the state before anything
 * is asked. The forced values and the credentials are written back into that same state, while
 * tokens_for_log works only on the list it is given.
 */
#include "pravel/commandLine.h"

#include "pravel/programState.h"

#include "hovlan/launcher/common/handoverContract.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <stdlib.h>

namespace pravel
{
using handover::credential_value;
using handover::ONE_TIME_TOKEN_KEY;
using handover::VIEWER_ID_KEY;

void split_string(const char *text, std::vector<std::string> &out, char separator, bool escaping)
{
  if (!text || !*text) return;
  std::string s = text;
  // The added separator closes the last token, so the loop needs no step after it: "a b" becomes
  // "a b " and gives "a" and "b".
  s += separator;
  size_t start = 0;
  size_t len = 0;
  for (size_t pos = 0; pos < s.size(); pos++)
  {
    // The check for position 0 also keeps the look at the previous character inside the string.
    if (s[pos] == separator && pos > 0)
    {
      if (escaping && s[pos - 1] == '\\')
      {
        // The escaped separator joins the token; the backslash goes.
        s.erase(pos - 1, 1);
        pos--;
        continue;
      }
      out.push_back(s.substr(start, len));
      start = pos + 1;
      len = 0;
      continue;
    }
    len++;
  }
}

void tokenize_command_line(const char *text)
{
  std::vector<std::string> tokens;
  split_string(text, tokens, ' ', false);
  state().tokens = std::move(tokens);
}

int find_arg(std::string_view text)
{
  const std::vector<std::string> &tokens = state().tokens;
  for (size_t i = 0; i < tokens.size(); i++)
    if (tokens[i] == text) return int(i);
  return -1;
}

bool has_arg(std::string_view text)
{
  return find_arg(text) != -1;
}

std::string join_args()
{
  std::string s;
  for (const std::string &t : state().tokens) s += t + " ";
  return s;
}

bool get_arg_value(std::string_view name, std::string &value)
{
  int i = find_arg(name);
  // On false the caller's value is left unchanged. With two tokens and the switch at index 1, 1 +
  // 1 >= 2 ends it here.
  if (i < 0 || size_t(i) + 1 >= state().tokens.size()) return false;
  value = state().tokens[size_t(i) + 1];
  return true;
}

void read_forced_values()
{
  ProgramState &st = state();
  std::string value;
  if (get_arg_value("-execpath", value))
  {
    st.execPath = tsSysPathInit(value);
    tsLog("Gui app executable path was forced by command line option: %s", st.execPath.c_str());
  }
  if (get_arg_value("-appid", value))
  {
    st.appId = value;
    tsLog("Gui app ID was forced by command line option: %s", st.appId.c_str());
  }
  if (get_arg_value("-localversion", value))
  {
    st.localVersion = value;
    tsLog("Gui app local version was forced by command line option: %s", st.localVersion.c_str());
  }
}

void read_dmm_credentials()
{
  ProgramState &st = state();
  // An unset variable gives null and keeps the earlier value; one that is set but empty replaces
  // it. The tokens are read afterwards, so they win over the environment.
  if (const char *id = getenv("DMM_USER_ID")) st.viewerId = id;
  if (const char *token = getenv("DMM_TOKEN")) st.oneTimeToken = token;
  std::string value;
  for (const std::string &t : st.tokens)
  {
    if (credential_value(t, VIEWER_ID_KEY, value))
      st.viewerId = value;
    else if (credential_value(t, ONE_TIME_TOKEN_KEY, value))
      st.oneTimeToken = value;
  }
}

std::string tokens_for_log(const std::vector<std::string> &tokens)
{
  std::string s;
  for (size_t i = 0; i < tokens.size(); i++)
  {
    if (i) s += ' ';
    // The key is searched for anywhere in the token, and all that follows it is cut:
    // "-onetime_token=abc" is logged as "-onetime_token=".
    size_t key = tokens[i].find(ONE_TIME_TOKEN_KEY);
    s += key == std::string::npos ? tokens[i] : tokens[i].substr(0, key + ONE_TIME_TOKEN_KEY.size());
  }
  return s;
}
} // namespace pravel
