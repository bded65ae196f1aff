/*
 * Masks credentials in trace text in two passes over copies. The first copies up to each '=',
 * looks back in the output for the name and, if it is a secret one, skips the value. The second
 * takes that result line by line and blanks credential headers.
 */
#include "tessor2/http/internal/tsHttpLogMask.h"

#include <algorithm>
#include <cctype>

namespace
{

std::string lower(std::string_view s)
{
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Matches anywhere in the name, so "access_token" counts, and so does "zipcode".
bool secretName(std::string_view name)
{
  static const char *const words[] = {"token", "password", "passwd", "pwd", "secret", "code"};
  std::string n = lower(name);
  for (const char *w : words)
    if (n.find(w) != std::string::npos) return true;
  return false;
}

// Brackets and '%' let names like "user[password]" or "user%5Bpassword%5D" be taken whole.
bool nameChar(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '[' ||
         c == ']' || c == '%';
}

bool valueEnd(char c)
{
  return c == '&' || c == ';' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whole header lines whose value is a credential.
std::string maskHeaderLines(const std::string &text)
{
  static const char *const names[] = {"authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};
  std::string out;
  size_t pos = 0;
  while (pos < text.size())
  {
    size_t eol = text.find('\n', pos);
    size_t end = eol == std::string::npos ? text.size() : eol + 1;
    std::string line = text.substr(pos, end - pos);
    std::string low = lower(line);
    for (const char *n : names)
      if (low.rfind(n, 0) == 0)
      {
        size_t keep = std::string(n).size();
        // The line ending is kept: "Cookie: a=1\r\n" becomes "Cookie: ***\r\n".
        size_t tail = line.find_first_of("\r\n");
        line = line.substr(0, keep) + " ***" + (tail == std::string::npos ? "" : line.substr(tail));
        break;
      }
    out += line;
    pos = end;
  }
  return out;
}

} // namespace

std::string tsHttpMaskSecrets(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size())
  {
    char c = text[i];
    if (c != '=')
    {
      out += c;
      ++i;
      continue;
    }
    // The name is the run of name characters just before '='.
    size_t start = out.size();
    while (start > 0 && nameChar(out[start - 1])) --start;
    out += '=';
    ++i;
    // The '=' just appended is left out of the name, and an empty name masks nothing.
    if (start < out.size() - 1 && secretName(std::string_view(out).substr(start, out.size() - 1 - start)))
    {
      size_t j = i;
      while (j < text.size() && !valueEnd(text[j])) ++j;
      if (j > i) out += "***";
      // Resumes at the terminator, which is then copied: "token=ab==&x=1" gives "token=***&x=1".
      i = j;
    }
  }
  return maskHeaderLines(out);
}
