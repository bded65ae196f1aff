#include "vnfs/userHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace vnfs
{
namespace
{
// One trailing '/' dropped; "/" stays.
std::string trimmed(std::string home)
{
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// $HOME when it is absolute; empty otherwise.
std::string home_variable()
{
  const char *h = ::getenv("HOME");
  return h && h[0] == '/' ? trimmed(h) : std::string();
}

// The home of the real user in the password database when it is absolute; empty otherwise.
std::string account_home()
{
  struct passwd pw, *found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return trimmed(found->pw_dir);
  return {};
}
} // namespace

std::string user_home()
{
  const std::string variable = home_variable();
  return variable.empty() ? account_home() : variable;
}

std::vector<std::string> user_homes()
{
  std::vector<std::string> homes;
  for (std::string home : {home_variable(), account_home()})
    if (!home.empty() && (homes.empty() || homes.front() != home)) homes.push_back(std::move(home));
  return homes;
}
} // namespace vnfs
