// The launcher executable's stand-in in the crash tests, installed as ".../hovlan". Started as the
// question child (the question switch and the asking process's id) it answers as VN_CRASH_ANSWER says ("yes",
// "no", "hang": never) or, without that variable, asks the real question. Started as the restart it
// copies its /proc/self/cmdline to the file VN_RESTART_RECORD names and its environment to that name
// with ".env" (each written under a temporary name, then renamed, the command line last).
#include "hovlan/launcher/crashReporting.h"

#include "engine2/osApiWrappers/messageBox.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
bool copy_file(const char *from, const std::string &to)
{
  std::ifstream in(from, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string tmp = to + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << data;
    if (!out.flush()) return false;
  }
  return rename(tmp.c_str(), to.c_str()) == 0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc == 3 && strcmp(argv[1], CRASH_QUESTION_SWITCH) == 0)
  {
    const char *answer = getenv("VN_CRASH_ANSWER");
    if (!answer) return crash_question_main(argv[2]);
    if (strcmp(answer, "yes") == 0) return GUI_MB_BUTTON_1;
    if (strcmp(answer, "hang") == 0)
      for (;;) pause();
    return GUI_MB_BUTTON_2;
  }
  const char *record = getenv("VN_RESTART_RECORD");
  if (!record) return 2;
  const std::string path = record;
  return copy_file("/proc/self/environ", path + ".env") && copy_file("/proc/self/cmdline", path) ? 0 : 3;
}
