#include "vnfs/userHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vnfs
{
std::string user_home()
{
  std::string home;
  if (const char *h = ::getenv("HOME"); h && h[0] == '/')
    home = h;
  else
  {
    struct passwd pw, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}
} // namespace vnfs
