// The assertion description of a dump made for a fatal error.
#pragma once

#include "gameLibs/breakpad/binder/internal/minidumpWriter.h"

#include <string>

namespace breakpad::detail
{
// The error text from its source file name on: the part after the last '/' or '\' that precedes the
// first ','. The whole text when it has no ',' or no separator before it.
std::string fatal_error_expression(const char *error_text);

// Fills `out`: the expression from the error text, the source file in the function field, the line.
// Each text is converted to UTF-16 and cut at the field's 128 units (never inside a surrogate pair); a
// text of 128 units or more fills its field without a terminator.
void make_assertion_text(const char *error_text, const char *file, int line, AssertionText &out);
} // namespace breakpad::detail
