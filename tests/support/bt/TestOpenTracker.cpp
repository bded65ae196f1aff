/*
 * Writes the whitelist, starts the tracker on port 0 and learns the port the system picked from
 * the child's listening sockets.
 */
#include "support/bt/TestOpenTracker.h"

#include "support/testFiles.h"

#include <fstream>
#include <sys/stat.h>

TestOpenTracker::TestOpenTracker(const std::vector<std::string> &infoHashes)
{
  // The tracker runs as another user: it must be able to read its folder and whitelist.
  chmod(dir_.path().c_str(), 0755);
  const std::string whitelist = dir_.file("whitelist");
  {
    // The inner scope closes the stream, so the whole list is on disk before the tracker starts.
    std::ofstream out(whitelist);
    for (const std::string &hash : infoHashes) out << hash << '\n';
  }
  TestChildProcess::Options options;
  options.asNobody = true;
  if (!child_.start({"opentracker", "-i", "127.0.0.1", "-p", "0", "-w", whitelist}, dir_.file("opentracker.log"),
                    options))
    return;
  // Stops early if the tracker exits; port_ then stays 0 and ok() is false.
  testWaitFor(10000, [&] { return !child_.listeningPorts().empty() || !child_.running(); });
  const std::vector<int> ports = child_.listeningPorts();
  if (!ports.empty()) port_ = ports.front();
}

std::string TestOpenTracker::announceUrl() const
{
  return "http://127.0.0.1:" + std::to_string(port_) + "/announce";
}

std::string TestOpenTracker::log() const
{
  return test_files::read_file(dir_.file("opentracker.log"));
}
