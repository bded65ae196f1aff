// Test helpers for file-system tests: a temporary folder removed at the end, small file makers, and
// a way to run checks as an unprivileged user (the tests run as root in CI, and root may write
// everywhere).
#pragma once

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <functional>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tstest
{
constexpr uid_t kNobody = 65534;

// A fresh folder below the given parent, removed with everything in it at the end.
class TempDir
{
public:
  explicit TempDir(const std::string &parent = "/tmp")
  {
    std::string pattern = parent + "/tsfiles-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir()
  {
    if (!path_.empty())
    {
      std::error_code ec;
      // Undo permission games of a test before removing.
      for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The path of a name below the folder.
  std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

private:
  std::string path_;
};

// Writes a file (creating its folders).
inline void writeFile(const std::string &path, const std::string &content)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs fn in a forked child whose user and group are nobody; returns the child's exit code (fn's
// result), or -1 when the child did not exit normally. fn must not use gtest assertions.
inline int runAsNobody(const std::function<int()> &fn)
{
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
} // namespace tstest
