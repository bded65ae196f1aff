#include "support/TestTempDir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

TestTempDir::TestTempDir(const std::string &parent)
{
  std::error_code ec;
  const std::string base = parent.empty() ? std::filesystem::temp_directory_path(ec).string() : parent;
  if (base.empty()) throw std::system_error(ec, "TestTempDir: no temporary folder");
  std::string pattern = base + "/vntest.XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(),
                            "TestTempDir: cannot make a folder below " + base);
  path_ = pattern;
}

TestTempDir::~TestTempDir()
{
  std::error_code ec;
  // A test may have made folders unreadable or unwritable to provoke errors; undo that first, without
  // following symbolic links out of the folder.
  ::chmod(path_.c_str(), 0700);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}
