// Test helpers: whole files read and written as byte strings.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace test_files
{
// The file's bytes; empty when it does not open. A read that fails ends the bytes there: a file under
// /proc/<pid> fails with ESRCH once its process has gone, which a scan of every process meets on a
// busy machine (a std::ifstream would throw from its buffer then).
inline std::string read_file(const std::string &path)
{
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (;;)
  {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0)
      bytes.append(buffer, size_t(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fd);
  return bytes;
}

// Creates or truncates the file and writes the bytes.
inline void write_file(const std::string &path, const std::string &data)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
} // namespace test_files
