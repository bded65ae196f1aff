// Test helper: how gtest shows a ScriptValue in a failure message (its kind and its text form).
// Header-only; the test program links hovlan_common.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <ostream>

inline void PrintTo(const ScriptValue &value, std::ostream *out)
{
  static const char *const kinds[] = {"undefined", "null", "bool",  "int",     "float",
                                      "string",    "map",  "array", "function"};
  *out << kinds[int(value.type())] << (value.isSymbol() ? " symbol" : "") << " " << value.toString();
  if (value.isMap())
  {
    *out << " {";
    for (const auto &[key, item] : value.entries())
    {
      *out << key << ": ";
      PrintTo(item, out);
      *out << "; ";
    }
    *out << "}";
  }
}
