// Whether a system path lies below a folder, compared as the system reads both.
//
//   vnfs::path_below("/games/g/bin/game", "/games/g");   // "bin/game"
//   vnfs::path_below("/games/gx", "/games/g");           // "" (a sibling, not below)
#pragma once

#include <string_view>

namespace vnfs
{
// The part of path below folder ("/a/b/c" below "/a" is "b/c", "/x/y" below "/" is "x/y"); empty
// when path is not below folder, folder itself included. Both are compared byte for byte: letter case
// counts, and "/games/Back\\Slash/x" is not below "/games/Back". Trailing separators of folder are set
// aside; an empty folder holds nothing. Neither path is resolved, and the part below folder must be
// plain names: one with a ".", ".." or empty component ("/a/b/..", "/a/b/../c", "/a/b/./c",
// "/a/b//c", "/a/b/c/") is not below "/a/b", so no text can climb out of folder and still be answered
// below it. The one answer to "does this system path lie below that folder" in the suite
// (tsSysPathBelow asks it too). Callers that compare folders on the disk pass their real forms.
std::string_view path_below(std::string_view path, std::string_view folder);
} // namespace vnfs
