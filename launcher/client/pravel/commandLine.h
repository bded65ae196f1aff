// The self-updater's command line: tokens, switch lookup, the forced values and the DMM credentials.
//
// The program gets its arguments as a vector (argv); tokenize_command_line splits a command line that
// arrives as one string the same way the original program does (at single blanks, no quoting).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pravel
{
// Splits text at the separator: every separator ends a token, so two separators in a row give an empty
// token, and so does a trailing separator. With escaping, a separator right after a backslash stays in the
// token and the backslash is dropped. A separator at position 0 is part of the first token. Null or
// empty text gives nothing. Tokens are appended to out.
void split_string(const char *text, std::vector<std::string> &out, char separator, bool escaping);

// Replaces the state's tokens with the text split at blanks (split_string, escaping off).
void tokenize_command_line(const char *text);

// Index of the first token equal to the text (case-sensitive), -1 when none.
int find_arg(std::string_view text);
bool has_arg(std::string_view text);

// Every token followed by one blank, in order.
std::string join_args();

// The token after a switch, taken as is (even empty); false when the switch is absent or is the last
// token.
bool get_arg_value(std::string_view name, std::string &value);

// Applies -execpath (normalised), -appid and -localversion to the state, logging "Gui app executable
// path was forced by command line option: %s", "Gui app ID was forced by command line option: %s" and
// "Gui app local version was forced by command line option: %s".
void read_forced_values();

// The DMM credentials: first the environment (DMM_USER_ID, DMM_TOKEN), then every token whose
// characters 2 to 11 are "viewer_id=" or whose characters 2 to 15 are "onetime_token=" (the first
// character can be anything; the value is the rest of the token; the last such token wins).
void read_dmm_credentials();

// The tokens joined with blanks for a log line, each one-time token's value left out.
std::string tokens_for_log(const std::vector<std::string> &tokens);
} // namespace pravel
