// Internal: the CSV reader of the localization module.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace localization_detail
{
// Longest key, in bytes.
constexpr int MAX_KEY_LEN = 255;
// Longest key shown in the fatal message of a too long one.
constexpr int MAX_REPORTED_KEY_LEN = 4096;

// The column number (0 = the first after the key column) of the header cell that names the language:
// the name follows the first '<' of the cell, or the cell begins with it (exact comparison over the
// name's length). -1 when no cell matches. A UTF-8 byte-order mark is skipped.
int localization_read_csv_header(const char *data, int size, const char *language);

// The key and the text of the column of every row after the header, in order; rows with an empty key
// are left out. False when a row with a key has no cell for the column. A key longer than MAX_KEY_LEN
// bytes raises the engine's fatal error ("Too long key in CSV, len = %d, key = %s", or "key longer than
// 4096 bytes in CSV"); should the fatal hook let the program go on, the read fails.
bool localization_read_csv_rows(const char *data, int size, int column,
                                std::vector<std::pair<std::string, std::string>> &rows);

// djb2 over the bytes of the key: h = 5381, then h = h * 33 + byte.
unsigned localization_hash(const char *key);
} // namespace localization_detail
