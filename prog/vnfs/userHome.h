// The user's home folder, as every part of the suite names it.
//
//   const std::string home = vnfs::user_home();   // "/home/ann"; empty when unknown
#pragma once

#include <string>

namespace vnfs
{
// $HOME when it is absolute, else the password database's entry of the real user; empty when
// neither gives an absolute path. One trailing '/' is dropped ("/" stays). Not resolved: links in
// it stay as they are.
std::string user_home();
} // namespace vnfs
