// Test helpers shared by the binder's unit and end-to-end tests: dump folders, the stand-in sender's
// record, a bounded child-process run, the debugger's view of a dump and the build id of an ELF file read from disk.
#pragma once

#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

// The files of a folder whose names end with `suffix`, sorted.
inline std::vector<std::string> files_with_suffix(const std::string &folder, const std::string &suffix)
{
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec))
  {
    const std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string read_whole(const std::string &path)
{
  return test_files::read_file(path);
}

// The texts of NUL-separated data (a sender record, /proc/<pid>/cmdline or environ).
inline std::vector<std::string> split_nul(const std::string &data)
{
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < data.size())
  {
    size_t end = data.find('\0', pos);
    if (end == std::string::npos) end = data.size();
    out.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Waits (at most 60 s) for the stand-in sender's record and returns its arguments; empty when none came.
// The wait ends with the record; the bound is for a loaded machine, where a sanitizer build's crash
// beside a busy thread, with its dump and its sender, has taken 6 s.
inline std::vector<std::string> wait_sender_record(const std::string &path)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return split_nul(read_whole(path));
}

// The value following "--key" in a sender record, or "<missing>".
inline std::string sender_value(const std::vector<std::string> &args, const std::string &key)
{
  for (size_t i = 1; i + 1 < args.size(); i++)
    if (args[i] == "--" + key) return args[i + 1];
  return "<missing>";
}

// The keys of a sender record ("--Version" -> "Version") in order.
inline std::vector<std::string> sender_keys(const std::vector<std::string> &args)
{
  std::vector<std::string> keys;
  for (size_t i = 1; i + 1 < args.size(); i += 2)
  {
    if (args[i] == "--") break;
    keys.push_back(args[i].substr(2));
  }
  return keys;
}

struct ChildResult
{
  bool finished = false; // false: killed after the time limit
  int status = 0;        // waitpid status
  std::string output;    // standard output
};

// Runs a program with extra environment entries, its standard output to `out_file`; kills it after
// `seconds`.
inline ChildResult run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                             const std::string &out_file, int seconds)
{
  ChildResult r;
  std::vector<std::string> envs(env);
  for (char **e = environ; *e; e++) envs.emplace_back(*e);
  std::vector<char *> a, ev;
  for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string &s : envs) ev.push_back(const_cast<char *>(s.c_str()));
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  const int status = testWaitChild(pid, seconds * 1000);
  r.finished = status != -1;
  if (r.finished) r.status = status;
  r.output = read_whole(out_file);
  return r;
}

// Runs the debugger on a dump with the given commands, its output going through out_file; the output, or
// "" when it did not end within `seconds`.
inline std::string lldb_on_dump(const std::string &dump, const std::vector<std::string> &commands,
                                const std::string &out_file, int seconds = 60)
{
  // Symbols are read as the commands need them, not all of every module at load: a test program's
  // debug information alone takes seconds to index.
  std::vector<std::string> argv = {"/usr/bin/lldb", "--no-lldbinit", "--batch", "-O",
                                   "settings set target.preload-symbols false", "--core", dump};
  for (const std::string &c : commands)
  {
    argv.push_back("-o");
    argv.push_back(c);
  }
  argv.push_back("-o");
  argv.push_back("quit");
  const ChildResult r = run_child(argv, {}, out_file, seconds);
  return r.finished ? r.output : "";
}

// The GNU build id of an ELF file, read from its section headers on disk.
inline std::vector<uint8_t> file_build_id(const std::string &path)
{
  const std::string f = read_whole(path);
  if (f.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr eh;
  memcpy(&eh, f.data(), sizeof(eh));
  for (int i = 0; i < eh.e_shnum; i++)
  {
    Elf64_Shdr sh;
    const size_t at = eh.e_shoff + size_t(i) * sizeof(Elf64_Shdr);
    if (at + sizeof(sh) > f.size()) return {};
    memcpy(&sh, f.data() + at, sizeof(sh));
    if (sh.sh_type != SHT_NOTE || sh.sh_offset + sh.sh_size > f.size()) continue;
    Elf64_Nhdr nh;
    memcpy(&nh, f.data() + sh.sh_offset, sizeof(nh));
    if (nh.n_type != NT_GNU_BUILD_ID) continue;
    const size_t desc = sh.sh_offset + sizeof(nh) + ((nh.n_namesz + 3) & ~3u);
    return std::vector<uint8_t>(f.begin() + long(desc), f.begin() + long(desc + nh.n_descsz));
  }
  return {};
}
