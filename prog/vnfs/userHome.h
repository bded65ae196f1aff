// The user's home folder, as every part of the suite names it, and the home folders the guards protect.
//
//   const std::string home = vnfs::user_home();   // "/home/ann"; empty when unknown
//   for (const std::string &h : vnfs::user_homes()) ...   // "$HOME" and the account's own home
#pragma once

#include <string>
#include <vector>

namespace vnfs
{
// $HOME when it is absolute, else the password database's entry of the real user; empty when
// neither gives an absolute path. One trailing '/' is dropped ("/" stays). Not resolved: links in
// it stay as they are.
std::string user_home();

// Every home folder of the real user: $HOME when it is absolute, and the password database's entry
// when it is absolute, each once (spelt as user_home spells it), $HOME first. HOME set to "/" or to
// any other folder never hides the account's own home: the guards protect both.
std::vector<std::string> user_homes();
} // namespace vnfs
