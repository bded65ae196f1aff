// Test failure messages show a result code with its name, "8 (FORBIDDEN)".
#pragma once

#include "tessor2/session/Tessor2Result.h"

#include <ostream>

inline void PrintTo(Tessor2Result code, std::ostream *os)
{
  *os << int32_t(code) << " (" << tsResultCodeName(code, true) << ")";
}
