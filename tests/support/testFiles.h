// Test helpers: whole files read and written as byte strings.
#pragma once

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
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

// Writes the file (its missing folders made) and sets its access and modification times ageSeconds
// back, as a file left by an earlier run; false when a step failed.
inline bool write_aged(const std::string &path, const std::string &data, long ageSeconds)
{
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  write_file(path, data);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - ageSeconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
// The regular files below a folder, as paths relative to it, sorted; links are not followed.
inline std::vector<std::string> files_below(const std::string &folder)
{
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (std::error_code type; it->is_regular_file(type)) files.push_back(fs::relative(it->path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}
} // namespace test_files
