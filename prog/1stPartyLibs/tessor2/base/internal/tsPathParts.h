// Root and component helpers behind tsPathMakeRelative and tsPathCanonicalize.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ts_internal
{

// Inputs and results of the relative-path and canonicalisation functions stay below this length
// (the classic 260-byte path buffer, MAX_PATH, that callers may still copy results into).
constexpr size_t kPathLimit = 260;

inline bool isSeparator(char c)
{
  return c == '/' || c == '\\';
}
inline bool isAsciiLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A path cut into its root ("/", "X:/", "X:" for a drive-relative path, "//server", or empty for a
// relative path; always with '/') and its non-empty components.
struct PathParts
{
  std::string root;
  std::vector<std::string_view> components;
};
PathParts splitPath(std::string_view path);

// The path (a file) relative to base (a folder), with "." / ".." prefixes, unnormalised. False
// when the two have no common root or an input or the result reaches kPathLimit.
bool relativePath(std::string_view path, std::string_view base, std::string &out);

// The path with "." and empty components dropped and ".." resolved.
std::string canonicalPath(std::string_view path);

} // namespace ts_internal
