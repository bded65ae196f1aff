// TsSessionStrings: the session's text lists (the tags of a user information) are the library's
// shared list class.
#pragma once

#include "tessor2/base/TsStrings.h"

using TsSessionStrings = TsStrings;
