#include "support/net/TestChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

extern char **environ;

namespace
{
// The program's path: argv[0] itself when it holds a '/', else the first executable match on PATH.
std::string findProgram(const std::string &name)
{
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
  {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// Socket inodes of the process's descriptors.
std::set<unsigned long> socketInodes(pid_t pid)
{
  std::set<unsigned long> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (!d) return inodes;
  while (dirent *e = readdir(d))
  {
    char target[128];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    target[n] = 0;
    unsigned long inode = 0;
    if (sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(d);
  return inodes;
}

// The TCP sockets (IPv4 and IPv6) among the process's descriptors: their state as /proc gives it
// ("0A": listening) and their local port.
std::vector<std::pair<std::string, int>> tcpSockets(pid_t pid)
{
  std::vector<std::pair<std::string, int>> sockets;
  const std::set<unsigned long> inodes = socketInodes(pid);
  for (const char *table : {"tcp", "tcp6"})
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line))
    {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (!inodes.count(inode) || colon == std::string::npos) continue;
      sockets.emplace_back(state, int(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
  }
  return sockets;
}
} // namespace

TestChildProcess::~TestChildProcess()
{
  stop();
}

bool TestChildProcess::start(const std::vector<std::string> &argv, const std::string &logFile, const Options &options)
{
  if (argv.empty() || pid_ > 0) return false;
  const std::string program = findProgram(argv[0]);
  if (program.empty()) return false;
  if (options.instances == TestInstances::afterEarlierEnded)
  {
    const std::string running = testAwaitEarlierInstances(program, options.env);
    if (!running.empty())
    {
      fprintf(stderr, "%s\n", running.c_str());
      return false;
    }
  }

  // Everything the child needs is prepared here: after fork only async-signal-safe calls are made.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char **e = environ; *e; ++e) envText.emplace_back(*e);
  envText.insert(envText.end(), options.env.begin(), options.env.end());
  std::vector<char *> env;
  for (const std::string &e : envText) env.push_back(const_cast<char *>(e.c_str()));
  env.push_back(nullptr);
  std::vector<int> keep = options.keepFds;
  std::sort(keep.begin(), keep.end());
  const pid_t parent = getpid();
  // Closed by the child's exec (or exit): until then the child still holds the test's descriptors, so
  // nothing may look at its sockets before.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) return false;

  const pid_t pid = fork();
  if (pid < 0)
  {
    close(execPipe[0]);
    close(execPipe[1]);
    return false;
  }
  if (pid == 0)
  {
    if (options.asNobody &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(126);
    // After the uid change, which would clear it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0)
    {
      dup2(log, 1);
      dup2(log, 2);
    }
    // The test's own descriptors (sockets of its sessions and servers) stay out of the child; the
    // kept ones lose their close-on-exec flag, the pipe keeps it.
    for (int fd : keep)
      if (fd >= 3) fcntl(fd, F_SETFD, 0);
    keep.push_back(execPipe[1]);
    std::sort(keep.begin(), keep.end());
    unsigned int from = 3;
    for (int fd : keep)
    {
      if (fd < 3) continue;
      if (unsigned(fd) > from) close_range(from, unsigned(fd) - 1, 0);
      from = unsigned(fd) + 1;
    }
    close_range(from, ~0U, 0);
    execve(program.c_str(), args.data(), env.data());
    _exit(127);
  }
  pid_ = pid;
  close(execPipe[1]);
  char byte;
  while (read(execPipe[0], &byte, 1) < 0 && errno == EINTR)
  {
  }
  close(execPipe[0]);
  return true;
}

bool TestChildProcess::running()
{
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_)
  {
    pid_ = -1;
    return false;
  }
  return true;
}

void TestChildProcess::stop()
{
  if (!running()) return;
  kill(pid_, SIGTERM);
  const bool ended = testWaitFor(2000, [&] { return waitpid(pid_, &status_, WNOHANG) == pid_; });
  if (!ended)
  {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  pid_ = -1;
}

std::vector<int> TestChildProcess::listeningPorts() const
{
  std::vector<int> ports;
  if (pid_ <= 0) return ports;
  for (const auto &[state, port] : tcpSockets(pid_))
    if (state == "0A") ports.push_back(port);
  return ports;
}

int TestChildProcess::openConnections() const
{
  if (pid_ <= 0) return 0;
  const std::vector<std::pair<std::string, int>> sockets = tcpSockets(pid_);
  return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &s) { return s.first != "0A"; }));
}
