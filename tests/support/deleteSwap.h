// Test helper: another user's swap of a folder for a symbolic link at one moment of a delete inside a
// held folder (vnfs/heldFolder.h): once the guard has allowed emptying it, or right before its first
// delete. The folder is renamed aside to "<folder>.moved" and a link to the target takes its name. For
// the scope of the object, the first time the moment comes for a held folder named `named`.
//
//   TestDeleteSwap swap(vnfs::DeleteMoment::Deleting, cache, cache + "/sub", outside.path());
//   tsUpdaterClearCacheFolders(options);
//   EXPECT_TRUE(swap.swapped());
//   EXPECT_EQ(read_file(outside / "marker"), "keep");
#pragma once

#include "vnfs/heldFolder.h"

#include <cstdio>
#include <string>
#include <unistd.h>

class TestDeleteSwap
{
public:
  TestDeleteSwap(vnfs::DeleteMoment moment, std::string named, std::string folder, std::string target)
  {
    state() = {moment, std::move(named), std::move(folder), std::move(target), false};
    vnfs::set_delete_seam(&at);
  }
  ~TestDeleteSwap() { vnfs::set_delete_seam(nullptr); }
  TestDeleteSwap(const TestDeleteSwap &) = delete;
  TestDeleteSwap &operator=(const TestDeleteSwap &) = delete;

  bool swapped() const { return state().swapped; }

private:
  struct State
  {
    vnfs::DeleteMoment moment;
    std::string named, folder, target;
    bool swapped;
  };
  static State &state()
  {
    static State s;
    return s;
  }
  static void at(const std::string &named, vnfs::DeleteMoment moment)
  {
    State &s = state();
    if (s.swapped || moment != s.moment || named != s.named) return;
    s.swapped = std::rename(s.folder.c_str(), (s.folder + ".moved").c_str()) == 0 &&
                ::symlink(s.target.c_str(), s.folder.c_str()) == 0;
  }
};
