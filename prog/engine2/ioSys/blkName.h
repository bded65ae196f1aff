// Which parameter and block names a BLK file stores: those that read back from the saved text as
// themselves.
//
//   if (!blk_name_fits(key)) refuse(key);   // "@include", "a\nb", a name of 10 MB
#pragma once

#include <cstddef>
#include <string_view>

// The longest name a BLK file holds: the name tables of the binary format's versions 1 and 2 take no
// longer one, and text is kept to the same.
inline constexpr size_t kBlkMaxNameLength = 32766;

// Whether BLK text stores the parameter or block name and reads it back as itself: 1 to
// kBlkMaxNameLength bytes, no control character (a line break or a zero byte ends a name), and not
// beginning with '@', which BLK text keeps for its statements (include, comments, @override:,
// @delete:, @clone-last:).
bool blk_name_fits(std::string_view name);
