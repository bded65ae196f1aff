/*
 * Runs the Python script as a child process and reads back what it reports through a text file.
 * makeTorrent waits for the script to end, while the constructor leaves it running and polls until
 * a port appears. status() parses the file afresh on each call, so waitUntil sees new values; only
 * the port is kept in the object.
 */
#include "support/bt/TestBtPeer.h"

#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "testPaths.h"

#include <atomic>
#include <sstream>

namespace
{
const std::string kScript = std::string(kBtSupportDir) + "/btpeer.py";
// Debian's libtorrent module is installed for the system interpreter only.
const char kPython[] = "/usr/bin/python3";
std::atomic<int> gPeerCount{0}; // names the files of each peer

// Turns pairs of hex digits into raw bytes: "4142" gives "AB". An odd last digit is dropped, and a
// pair that starts with no hex digit makes std::stoi throw.
std::string fromHex(const std::string &hex)
{
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}
} // namespace

bool TestBtPeer::makeTorrent(const std::string &dataFolder, const std::string &torrentFile, const std::string &tracker)
{
  std::vector<std::string> argv = {kPython, kScript, "make-torrent", dataFolder, torrentFile};
  if (!tracker.empty())
  {
    argv.push_back("--tracker");
    argv.push_back(tracker);
  }
  return testRunProgram(argv) == 0;
}

TestBtPeer::TestBtPeer(const std::string &torrentFile, const std::string &savePath, const std::string &workFolder,
                       const Options &options)
  : statusFile_(workFolder + "/btpeer." + std::to_string(++gPeerCount) + ".status"),
    logFile_(statusFile_ + ".log")
{
  std::vector<std::string> argv = {kPython, kScript, "run", torrentFile, savePath, statusFile_,
                                   "--address", options.address};
  if (!options.tracker.empty())
  {
    argv.push_back("--tracker");
    argv.push_back(options.tracker);
  }
  if (options.uploadLimit > 0)
  {
    argv.push_back("--upload-limit");
    argv.push_back(std::to_string(options.uploadLimit));
  }
  for (const std::string &peer : options.connectTo)
  {
    argv.push_back("--peer");
    argv.push_back(peer);
  }
  // A failed start leaves port_ at 0, so ok() answers false.
  if (!child_.start(argv, logFile_)) return;
  // The wait also ends when the child exits, so a script that fails at once does not cost the full
  // ten seconds.
  testWaitFor(10000, [&] { return status().port > 0 || !child_.running(); });
  port_ = status().port;
}

TestBtPeer::~TestBtPeer() = default;

// Each line is a key followed by its values, split at white space. A repeated plain key overwrites
// the earlier value, while "accepted", "peer" and "seen" add an entry per line. Unknown keys are
// skipped, and fields without a line keep their defaults.
TestBtPeer::Status TestBtPeer::status() const
{
  Status s;
  std::istringstream lines(test_files::read_file(statusFile_));
  std::string line;
  while (std::getline(lines, line))
  {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "port")
      fields >> s.port;
    else if (key == "state")
      fields >> s.state;
    else if (key == "progress")
      fields >> s.progress;
    else if (key == "finished")
      fields >> s.finished;
    else if (key == "announced")
      fields >> s.announced;
    else if (key == "finish_seconds")
      fields >> s.finishSeconds;
    else if (key == "finished_at")
      fields >> s.finishedAt;
    else if (key == "accepted")
    {
      Accepted a;
      fields >> a.at >> a.address;
      s.accepted.push_back(a);
    }
    else if (key == "peer")
    {
      Peer p;
      std::string id;
      fields >> p.address >> p.port >> id;
      p.peerId = fromHex(id);
      s.peers.push_back(p);
    }
    else if (key == "seen")
    {
      std::string id;
      fields >> id;
      s.seenIds.push_back(fromHex(id));
    }
  }
  return s;
}

std::string TestBtPeer::log() const
{
  return test_files::read_file(logFile_);
}
