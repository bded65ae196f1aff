// dmmProbe --out FILE [launcher arguments...]
//   Starts as the launcher does (app::take_dmm_secrets first, app::init later) with the whole argument
//   vector, then writes to FILE, one "key=value" per line: cmdline (the process's /proc/self/cmdline,
//   arguments joined by '|'), environ (the DMM entries of /proc/self/environ, the environment block
//   the process started with, joined by '|', "-" for none), env_user and env_token (the DMM variables
//   still in the environment, "-" when absent), user_id and token (app::dmm_user_id and
//   app::dmm_token), and child0 and child1: the DMM variables a child started with
//   app::child_environment(false) and (true) received (joined by '|', "-" for none).
// dmmProbe --record FILE
//   The recording stand-in child: writes its DMM variables to FILE.
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/dmmCredentials.h"

#include "engine2/osApiWrappers/spawnProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern char **environ;

namespace
{
std::string dmm_variables()
{
  std::string out;
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "DMM_", 4) == 0) out += (out.empty() ? "" : "|") + std::string(*e);
  return out.empty() ? "-" : out;
}

std::string read_all(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts this program as the recording child with the environment and returns what it recorded.
std::string run_child(const char *self, const app::ChildEnvironment &env, const std::string &file)
{
  char *argv[] = {const_cast<char *>(self), const_cast<char *>("--record"), const_cast<char *>(file.c_str()),
                  nullptr};
  pid_t pid = 0;
  if (os_spawn_process(self, argv, env.envp(), nullptr, false, pid) != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  return read_all(file);
}
} // namespace

int main(int argc, char **argv)
{
  if (argc == 3 && strcmp(argv[1], "--record") == 0)
  {
    std::ofstream(argv[2]) << dmm_variables();
    return 0;
  }
  if (argc < 3 || strcmp(argv[1], "--out") != 0) return 2;
  const std::string out = argv[2];
  app::take_dmm_secrets(argc, argv);
  app::init(argc, argv);

  std::string cmdline = read_all("/proc/self/cmdline");
  for (char &c : cmdline)
    if (c == '\0') c = '|';
  std::string block;
  const std::string environBlock = read_all("/proc/self/environ");
  for (size_t at = 0; at < environBlock.size();)
  {
    const size_t end = std::min(environBlock.find('\0', at), environBlock.size());
    const std::string entry = environBlock.substr(at, end - at);
    if (entry.starts_with("DMM_")) block += (block.empty() ? "" : "|") + entry;
    at = end + 1;
  }
  const char *user = getenv("DMM_USER_ID");
  const char *token = getenv("DMM_TOKEN");
  const std::string child0 = run_child(argv[0], app::child_environment(false), out + ".child0");
  const std::string child1 = run_child(argv[0], app::child_environment(true), out + ".child1");
  std::ofstream(out) << "cmdline=" << cmdline << "\nenviron=" << (block.empty() ? "-" : block)
                     << "\nenv_user=" << (user ? user : "-") << "\nenv_token=" << (token ? token : "-")
                     << "\nuser_id=" << app::dmm_user_id << "\ntoken=" << app::dmm_token
                     << "\nchild0=" << child0 << "\nchild1=" << child1 << "\n";
  return 0;
}
