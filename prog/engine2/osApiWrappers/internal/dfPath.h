// Name helpers shared by the df file layer's sources.
#pragma once

#include "engine2/osApiWrappers/dagFile.h"

namespace df_internal
{
// Size of the buffers that hold a combined path.
constexpr int PATH_BUF = DF_MAX_PATH_LEN + 1;

// Skips one leading "./" or ".\\".
const char *skip_dot_slash(const char *name);
// True for a name the layer opens as given before trying the base paths (it starts with '/').
bool is_absolute(const char *name);
// Writes base + name into dst (PATH_BUF bytes); false, with dst empty, when the result would be longer
// than DF_MAX_PATH_LEN: such a name is refused rather than cut to a different, shorter one.
bool combine(char *dst, const char *base, const char *name);
} // namespace df_internal
