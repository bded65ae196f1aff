// BLK text value types: the type letters, the words used in value messages, and the conversion of a
// value between its text and its words.
#pragma once

#include <cstdint>
#include <string>

namespace blk_internal
{
// Type code (DataBlock::ParamType) of the type letters ("t", "i", "p2", ...); -1 for anything else.
// The letters are case-sensitive.
int type_from_letters(const char *letters);
// Letters of a type code; null for codes that have none.
const char *type_letters(int type);

// A converted value: `word` holds the value word of the simple types (string values keep their text in
// the caller's buffer); `words` the complex words.
struct ParsedValue
{
  uint32_t word = 0;
  uint32_t words[12] = {};
};

// Converts value text of a non-string type by the BLK text rules (C locale). False when the text does
// not convert; `word_name` then receives the type word for the message ("int", "TMatrix", ...).
bool parse_value(int type, const char *text, ParsedValue &out, const char *&word_name);

// Value text of a non-string parameter as the writer writes it; `word` / `words` as in ParsedValue.
std::string format_value(int type, uint32_t word, const uint32_t *words);
} // namespace blk_internal
