// TestTempDir: a fresh folder under the system's temporary folder, removed with its contents on
// destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TestTempDir
{
public:
  TestTempDir();
  ~TestTempDir();
  TestTempDir(const TestTempDir &) = delete;
  TestTempDir &operator=(const TestTempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Runs a program (looked up on PATH) with the arguments, without a shell; its standard output and
// error go to the log file when one is given. The exit status, or -1 when it could not be run.
int testRunProgram(const std::vector<std::string> &argv, const std::string &logFile = "");

// Starts a program (looked up on PATH) with the arguments, without a shell and without waiting;
// its standard output and error go to the log file (or /dev/null). Its pid, or -1.
pid_t testStartProgram(const std::vector<std::string> &argv, const std::string &logFile = "");

// Stops a program started by testStartProgram (SIGTERM) and waits for it; nothing for pid <= 0.
void testStopProgram(pid_t pid);
