// Test helper: a recording stand-in for the system's URL opener (xdg-open), first on PATH while in scope.
//
//   FakeOpener opener;
//   os_shell_execute("open", "https://x.test/", nullptr, nullptr, true);
//   EXPECT_EQ(opener.args(5000), "1\nhttps://x.test/\n");
#pragma once

#include "support/net/TestTempDir.h"

#include <chrono>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>

class FakeOpener
{
public:
  FakeOpener()
  {
    std::string script = dir_.file("xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << dir_.file("args.tmp")
                          << "\"\nmv \"" << dir_.file("args.tmp") << "\" \"" << dir_.file("args") << "\"\n";
    chmod(script.c_str(), 0755);
    const char *old = getenv("PATH");
    oldPath_ = old ? old : "";
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  FakeOpener(const FakeOpener &) = delete;
  FakeOpener &operator=(const FakeOpener &) = delete;

  // The arguments the opener got ("count\narg\n..."), or "" when it did not run within the time.
  std::string args(int wait_ms)
  {
    for (int i = 0; i <= wait_ms; i += 5)
    {
      std::ifstream in(dir_.file("args"));
      if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

private:
  TestTempDir dir_;
  std::string oldPath_;
};
