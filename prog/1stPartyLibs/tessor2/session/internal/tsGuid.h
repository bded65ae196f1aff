// Matching of item identifiers in store answers: the services may spell a guid in another letter
// case than it was asked for.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

// True when both have the same length and equal bytes after lowering each with the C library's
// tolower (ASCII letters only; other bytes compare as they are).
bool tsGuidEquals(std::string_view a, std::string_view b);

// The key at a position of a guid-keyed map of a result collection, or null when the index is
// negative or not below the size.
template <class Map> const char *tsGuidAt(const Map &items, int index)
{
  if (index < 0 || size_t(index) >= items.size()) return nullptr;
  return std::next(items.begin(), index)->first.c_str();
}
