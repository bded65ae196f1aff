/*
 * Works on URLs by byte position alone. One helper finds where the host begins and ends, and the
 * functions that return or replace the host, strip the scheme or take the origin all cut at its
 * offsets, so they agree on what the host is. The scheme functions and the encoder scan the text
 * themselves.
 */
#include "tessor2/base/tsUrl.h"

#include <cstdio>

namespace
{

// Byte offsets into the URL, end being one past the host's last byte.
struct HostBounds
{
  size_t begin;
  size_t end;
};

// Where the host lies; false for an empty URL.
bool hostBounds(std::string_view url, HostBounds &bounds)
{
  if (url.empty()) return false;
  const size_t scheme = url.find("://");
  bounds.begin = scheme == std::string_view::npos ? 0 : scheme + 3;
  bounds.end = url.find_first_of(":/", bounds.begin);
  if (bounds.end == std::string_view::npos) bounds.end = url.size();
  return true;
}

bool isAsciiAlnum(unsigned char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void tsUrlAppend(std::string &url, std::string_view part)
{
  if (part.empty()) return;
  if (!url.empty() && url.back() != '/' && part.front() != '/') url += '/';
  url.append(part);
}

std::string tsUrlJoin(std::string_view first, std::string_view second)
{
  std::string url(first);
  tsUrlAppend(url, second);
  return url;
}

std::string tsUrlGetHost(std::string_view url)
{
  HostBounds b;
  return hostBounds(url, b) ? std::string(url.substr(b.begin, b.end - b.begin)) : std::string();
}

std::string tsUrlStripScheme(std::string_view url)
{
  HostBounds b;
  return hostBounds(url, b) ? std::string(url.substr(b.begin)) : std::string();
}

std::string tsUrlGetScheme(std::string_view url)
{
  const size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
}

std::string tsUrlGetOrigin(std::string_view url)
{
  HostBounds b;
  return hostBounds(url, b) ? std::string(url.substr(0, b.end)) : std::string();
}

void tsUrlSetHost(std::string &url, std::string_view host)
{
  HostBounds b;
  // Only the host's bytes are replaced, so scheme, port and path stay.
  if (hostBounds(url, b)) url.replace(b.begin, b.end - b.begin, host);
}

void tsUrlSetScheme(std::string &url, std::string_view scheme)
{
  std::string prefix(scheme);
  if (!prefix.ends_with("://")) prefix += "://";
  const size_t old = url.find("://");
  if (old == std::string::npos)
    url.insert(0, prefix);
  else
    url.replace(0, old + 3, prefix);
}

std::string tsUrlEncode(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
  {
    // A signed char above 127 would be sign-extended when passed to snprintf and print as "ff..."
    // digits; unsigned, the byte 0xC3 gives "%c3".
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || c == '.')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
    {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02x", c);
      out += hex;
    }
  }
  return out;
}
