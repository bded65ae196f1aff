// A BLK save that meets a full disk, for the engine's tests and the agent engine's: run it in a child
// process of the test, whose file-size limit it lowers.
#pragma once

#include "engine2/ioSys/dataBlock.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

// In this process files may then grow to 64 bytes only, as on a full disk. Saves a larger tree over
// path, which holds "a:i=1\r\n" and is alone in dir. 0 when the save answers false and leaves the old
// file whole and nothing else in dir; else 2 (saved), 3 (the old file changed) or 4 (something left).
inline int save_blk_on_full_disk(const std::string &dir, const std::string &path)
{
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 64;
  setrlimit(RLIMIT_FSIZE, &lim);
  DataBlock blk;
  for (int i = 0; i < 200; i++) blk.addInt("value", i);
  if (blk.saveToTextFile(path.c_str())) return 2;
  std::ifstream in(path, std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != "a:i=1\r\n")
    return 3;
  return std::distance(std::filesystem::directory_iterator(dir), {}) == 1 ? 0 : 4;
}
