/*
 * Prepares the parts of a message box: text cut to a length, markup with links, and the buttons,
 * default button and icon chosen by a flags word. label_text escapes all text it passes on and
 * gives each anchor a numbered address such as "link:0", keeping the real address in links;
 * link_index turns such an address back into the position in that list. The flags word is read in
 * groups of four bits: the lowest picks the buttons, the next the default button, the third the
 * icon.
 */
#include "engine2/osApiWrappers/internal/messageBoxText.h"

#include <glib.h>

#include <string.h>
#include <strings.h>

namespace message_box_internal
{
namespace
{
std::string escaped(const std::string &text)
{
  gchar *e = g_markup_escape_text(text.data(), gssize(text.size()));
  std::string out = e;
  g_free(e);
  return out;
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the attributes of an opening tag from pos (just after "<a") up to its '>'; the position after
// the '>', or npos when the tag does not end.
size_t read_anchor_tag(const std::string &s, size_t pos, std::string &href)
{
  while (pos < s.size())
  {
    while (pos < s.size() && is_blank(s[pos])) pos++;
    if (pos >= s.size()) return std::string::npos;
    if (s[pos] == '>') return pos + 1;
    size_t nameStart = pos;
    while (pos < s.size() && !is_blank(s[pos]) && s[pos] != '=' && s[pos] != '>') pos++;
    std::string name = s.substr(nameStart, pos - nameStart);
    while (pos < s.size() && is_blank(s[pos])) pos++;
    // An attribute without '=' has no value; the loop goes on with what follows it, which may be
    // the closing '>'.
    if (pos >= s.size() || s[pos] != '=') continue;
    pos++;
    while (pos < s.size() && is_blank(s[pos])) pos++;
    if (pos >= s.size()) return std::string::npos;
    std::string value;
    if (s[pos] == '"' || s[pos] == '\'')
    {
      // Inside quotes a blank or '>' belongs to the value, and a quote without its partner means
      // the tag does not end.
      size_t close = s.find(s[pos], pos + 1);
      if (close == std::string::npos) return std::string::npos;
      value = s.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    }
    else
    {
      size_t start = pos;
      while (pos < s.size() && !is_blank(s[pos]) && s[pos] != '>') pos++;
      value = s.substr(start, pos - start);
    }
    // When href is repeated, the last one wins.
    if (strcasecmp(name.c_str(), "href") == 0) href = value;
  }
  return std::string::npos;
}

size_t find_nocase(const std::string &s, const char *what, size_t from)
{
  const size_t n = strlen(what);
  for (size_t i = from; i + n <= s.size(); i++)
    if (strncasecmp(s.c_str() + i, what, n) == 0) return i;
  return std::string::npos;
}
} // namespace

std::string cut_text(const char *text, int max_chars)
{
  // Invalid UTF-8 is replaced first, because the counting and cutting below need valid text; the
  // limit is in characters, not bytes.
  gchar *valid = g_utf8_make_valid(text ? text : "", -1);
  std::string out;
  if (g_utf8_strlen(valid, -1) > max_chars)
  {
    gchar *cut = g_utf8_substring(valid, 0, max_chars);
    out = cut;
    g_free(cut);
  }
  else
    out = valid;
  g_free(valid);
  return out;
}

LabelText label_text(const std::string &text)
{
  LabelText out;
  size_t pos = 0;
  while (pos < text.size())
  {
    size_t open = find_nocase(text, "<a", pos);
    // "<a" must start a tag: followed by a blank or the tag's end.
    while (open != std::string::npos && open + 2 < text.size() && !is_blank(text[open + 2]) &&
           text[open + 2] != '>')
      open = find_nocase(text, "<a", open + 1);
    std::string href;
    size_t contentStart = open == std::string::npos ? open : read_anchor_tag(text, open + 2, href);
    size_t close = contentStart == std::string::npos ? contentStart : find_nocase(text, "</a>", contentStart);
    // No complete anchor is left, so the remainder, an unfinished tag included, is kept as plain
    // text.
    if (close == std::string::npos)
    {
      out.markup += escaped(text.substr(pos));
      break;
    }
    out.markup += escaped(text.substr(pos, open - pos));
    const std::string index = std::to_string(out.links.size());
    // Tags nested in the anchor's content are escaped as well and so appear as text.
    out.markup += "<a href=\"link:" + index + "\" title=\"" + escaped(href) + "\">" +
                  escaped(text.substr(contentStart, close - contentStart)) + "</a>";
    out.links.push_back(href);
    pos = close + 4;
  }
  return out;
}

int link_index(const char *address)
{
  if (!address || strncmp(address, "link:", 5) != 0 || !address[5]) return -1;
  int index = 0;
  for (const char *p = address + 5; *p; p++)
  {
    // The bound is tested before each multiplication, so index never exceeds 100000 * 10 + 9 =
    // 1000009 and cannot overflow.
    if (*p < '0' || *p > '9' || index > 100000) return -1;
    index = index * 10 + (*p - '0');
  }
  return index;
}

// The order matters, because default_button returns a position in this list.
std::vector<const char *> button_labels(int flags)
{
  switch (flags & 0xF)
  {
  case 1:
    return {"OK", "Cancel"};
  case 2:
    return {"Yes", "No"};
  case 3:
    return {"Retry", "Cancel"};
  case 4:
    return {"Abort", "Retry", "Ignore"};
  case 5:
    return {"Yes", "No", "Cancel"};
  case 6:
    return {"Cancel", "Try", "Continue"};
  default:
    return {"OK"};
  }
}

int default_button(int flags)
{
  // A position past the last button falls back to the first: flags 0x21 ask for position 2 of "OK"
  // and "Cancel", which gives 0.
  const int wanted = ((flags >> 4) & 0xF) == 1 ? 1 : ((flags >> 4) & 0xF) == 2 ? 2 : 0;
  return wanted < int(button_labels(flags).size()) ? wanted : 0;
}

const char *icon_name(int flags)
{
  switch ((flags >> 8) & 0xF)
  {
  case 1:
    return "dialog-error";
  case 2:
    return "dialog-warning";
  case 3:
    return "dialog-question";
  case 4:
    return "dialog-information";
  default:
    return nullptr;
  }
}
} // namespace message_box_internal
