// Test helpers for file-system tests: small file makers, and a way to run checks as an unprivileged
// user (the tests run as root in CI, and root may write everywhere). Temporary folders come from
// support/TestTempDir.h.
#pragma once

#include "support/TestTempDir.h"
#include "support/testProcess.h"

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tstest
{
constexpr uid_t kNobody = 65534;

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
// result), 125 when the user could not be changed, or -1 when the child did not exit normally in time.
// fn must not use gtest assertions.
inline int runAsNobody(const std::function<int()> &fn)
{
  return testRunInChild(
      [&fn]
      {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 125;
        return fn();
      });
}
} // namespace tstest
