// Test helpers: whole files read and written as byte strings.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace test_files
{
// The file's bytes; empty when it does not open.
inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates or truncates the file and writes the bytes.
inline void write_file(const std::string &path, const std::string &data)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
} // namespace test_files
