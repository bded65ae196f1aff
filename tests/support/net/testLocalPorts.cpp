/*
 * Finds a free loopback port, and starts a server program and waits until that very process
 * listens on its port. testStartServer() polls testListensOn(), which matches listening sockets
 * from /proc/net with the process's open descriptors, so no test connection reaches the server.
 * testFreePort() releases the port before returning it, so a caller must be ready for another
 * process to take it first.
 */
#include "support/net/testLocalPorts.h"

#include "support/testProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int testFreePort()
{
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool testListensOn(pid_t pid, int port)
{
  // Lines of /proc/net/tcp: "sl local_address rem_address st ... inode"; the local port is the hex
  // number after the ':', state 0A is LISTEN, the inode is the tenth field.
  std::vector<std::string> inodes;
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"})
  {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
    {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode))
        continue;
      const size_t colon = local.rfind(':');
      // For "0100007F:1F90" the text after the colon is hex 1F90, port 8080.
      if (state == "0A" && colon != std::string::npos &&
          std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        inodes.push_back("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  // If the process is gone, opening its folder sets ec and the loop does not run, giving false.
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
  {
    // Kept apart from ec so that a descriptor closed during the scan is passed over instead of
    // ending it; its empty target matches no inode.
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    for (const std::string &inode : inodes)
      if (target == inode) return true;
  }
  return false;
}

bool testStartServer(TestChildProcess &child, const std::vector<std::string> &argv, const std::string &logFile,
                     int port, int ms)
{
  if (!child.start(argv, logFile)) return false;
  // The wait also ends when the child exits, so a failed start does not use up the whole time; the
  // second running() check tells the two outcomes apart.
  if (testWaitFor(ms, [&] { return !child.running() || testListensOn(child.pid(), port); }) && child.running())
    return true;
  child.stop(); // ended, or runs but never listened
  return false;
}
