// Stand-in for the tray agent: records how it was started into "<VN_AGENT_RECORD>/<pid>" (written under
// a temporary name, then renamed, so a reader sees it whole) and exits; with VN_AGENT_STAY naming a file,
// it first stays (keeping what it was handed, such as a lock) while that file exists, up to a minute.
// One line per item:
//   arg=<each argument>      cwd=<working folder>      leader=<1 when it leads its own session>
//   parent=<its parent's process id>
//   env=<each environment entry>                        fd=<number>:<what the descriptor names>
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
  const char *folder = getenv("VN_AGENT_RECORD");
  if (!folder) return 2;
  std::string text;
  for (int i = 0; i < argc; i++) text += std::string("arg=") + argv[i] + "\n";
  char cwd[PATH_MAX];
  text += std::string("cwd=") + (getcwd(cwd, sizeof(cwd)) ? cwd : "?") + "\n";
  text += std::string("leader=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  text += "parent=" + std::to_string(getppid()) + "\n";
  for (char **e = environ; *e; e++) text += std::string("env=") + *e + "\n";
  if (DIR *d = opendir("/proc/self/fd"))
  {
    while (dirent *entry = readdir(d))
    {
      if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(d)) continue;
      char target[PATH_MAX];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
      text +=
          std::string("fd=") + entry->d_name + ":" + (n > 0 ? std::string(target, size_t(n)) : "?") + "\n";
    }
    closedir(d);
  }
  const std::string out = std::string(folder) + "/" + std::to_string(getpid());
  const std::string tmp = out + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return 3;
  fwrite(text.data(), 1, text.size(), f);
  if (fclose(f) != 0) return 4;
  if (rename(tmp.c_str(), out.c_str()) != 0) return 5;
  if (const char *stay = getenv("VN_AGENT_STAY"))
    for (int i = 0; i < 3000 && access(stay, F_OK) == 0; i++) usleep(20000);
  return 0;
}
