// Addresses the page host understands: "file://" addresses of files and of entries in zip archives,
// the host's own "this://<archive>/<entry>" addresses, and web addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decodes %XX sequences; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Encodes an entry name for a URL path: unreserved characters and '/' stay, every other byte
// becomes %XX.
std::string percent_encode_path(std::string_view entry);

// A "file://" address: "file://" and an absolute path (optionally after "localhost"). When the part
// before the last '#' names a ".zip" file (letter case aside), the address names the entry after
// that '#' inside it; otherwise the '#' begins a fragment of a plain file. Path and entry are
// percent-decoded.
struct FileUrl
{
  std::string path;  // the file, or the zip archive
  std::string entry; // the entry inside the archive ("" for a plain file)
  bool zip = false;
};
std::optional<FileUrl> parse_file_url(std::string_view url);

// A "this://<host>/<entry>" address; the entry is percent-decoded, a query or fragment dropped.
struct InternalUrl
{
  std::string host;
  std::string entry;
};
std::optional<InternalUrl> parse_internal_url(std::string_view url);

// True for an "http://" or "https://" address with a host (scheme letters in any case).
bool is_web_url(std::string_view url);

// The content type of an entry, from its extension ("application/octet-stream" when unknown).
const char *content_type_for(std::string_view entry);
