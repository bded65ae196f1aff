/*
 * Splits page addresses into the parts needed to find a file, and maps entry names to content
 * types. Both parsers cut an address at its delimiters first and percent-decode the pieces
 * afterwards, so an encoded delimiter stays part of a name. Schemes and extensions are compared
 * without regard to case. An address of the wrong form gives nullopt.
 */
#include "hovlan/pageHost/internal/pageUrl.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace
{
int hex_value(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ends_with_nocase(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() &&
         strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}
} // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A '%' without two hex digits
// after it is kept as it stands.
std::string percent_decode(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
  {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 &&
        (lo = hex_value(text[i + 2])) >= 0)
    {
      out += char(hi * 16 + lo);
      i += 2;
    }
    else
      out += text[i];
  }
  return out;
}

// Works on bytes, with '/' left as separator: a space (0x20) becomes "%20", and '%' itself becomes
// "%25", so percent_decode restores the entry.
std::string percent_encode_path(std::string_view entry)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : entry)
  {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
      out += char(c);
    else
    {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::optional<FileUrl> parse_file_url(std::string_view url)
{
  if (!starts_with_nocase(url, "file://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  // Removes 9 of the 10 characters matched, leaving the slash that starts the path.
  if (starts_with_nocase(rest, "localhost/")) rest.remove_prefix(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  FileUrl f;
  size_t hash = rest.rfind('#');
  std::string_view before = hash == std::string_view::npos ? rest : rest.substr(0, hash);
  std::string path = percent_decode(before);
  if (hash != std::string_view::npos && ends_with_nocase(path, ".zip"))
  {
    f.zip = true;
    f.entry = percent_decode(rest.substr(hash + 1));
  }
  f.path = std::move(path);
  return f;
}

std::optional<InternalUrl> parse_internal_url(std::string_view url)
{
  if (!starts_with_nocase(url, "this://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  size_t slash = rest.find('/');
  InternalUrl u;
  u.host = std::string(rest.substr(0, slash));
  std::transform(u.host.begin(), u.host.end(), u.host.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (u.host.empty()) return std::nullopt;
  if (slash != std::string_view::npos) u.entry = percent_decode(rest.substr(slash + 1));
  return u;
}

bool is_web_url(std::string_view url)
{
  std::string_view rest;
  if (starts_with_nocase(url, "http://"))
    rest = url.substr(7);
  else if (starts_with_nocase(url, "https://"))
    rest = url.substr(8);
  else
    return false;
  return !rest.empty() && rest[0] != '/';
}

const char *content_type_for(std::string_view entry)
{
  static const struct
  {
    const char *extension;
    const char *type;
  } types[] = {
      {".htm", "text/html"},      {".html", "text/html"},        {".css", "text/css"},
      {".js", "text/javascript"}, {".json", "application/json"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".svg", "image/svg+xml"},  {".ico", "image/x-icon"},      {".webp", "image/webp"},
      {".woff", "font/woff"},     {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".txt", "text/plain"},     {".blk", "text/plain"},
  };
  // The dot is part of each suffix and the match is at the end, so ".htm" does not catch "a.html"
  // and the table's order doesn't matter.
  for (const auto &t : types)
    if (ends_with_nocase(entry, t.extension)) return t.type;
  return "application/octet-stream";
}
