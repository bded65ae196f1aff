// TestTempDir: a fresh folder of the test's own under the temporary folder ($TMPDIR, else /tmp),
// removed with everything in it at the end of the scope.
//
//   TestTempDir dir;
//   write(dir / "cfg/main.blk", ...);          // or dir.file("cfg/main.blk")
//
// When the folder cannot be made the constructor throws std::system_error, which fails the running test
// with the reason: a test never goes on with an empty path (where "dir/name" would become "/name", and
// the tests run as root).
#pragma once

#include <string>

class TestTempDir
{
public:
  // Makes the folder below parent; an empty parent means the system's temporary folder. Another parent
  // serves tests that need a second file system (such as /dev/shm).
  explicit TestTempDir(const std::string &parent = "");
  // Gives back the rights a test may have taken away inside the folder, then removes it.
  ~TestTempDir();
  TestTempDir(const TestTempDir &) = delete;
  TestTempDir &operator=(const TestTempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() + "/" + name (name may hold further folders).
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::string operator/(const std::string &name) const { return file(name); }

private:
  std::string path_;
};
