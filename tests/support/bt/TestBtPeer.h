// TestBtPeer: a real BitTorrent peer on 127.0.0.1 (python3-libtorrent, btpeer.py beside this file),
// seeding a torrent, or downloading it when its data is missing.
//
//   TestTempDir dir;
//   ASSERT_TRUE(TestBtPeer::makeTorrent(dataFolder, dir.file("game.torrent")));
//   TestBtPeer seeder(dir.file("game.torrent"), savePath, dir.path());
//   ASSERT_TRUE(seeder.waitUntil(20000, [](const TestBtPeer::Status &s) { return s.finished; }));
//   ... connect to 127.0.0.1:seeder.port() ...
//
// DHT, local discovery, UPnP, NAT-PMP and uTP are off in the peer. It ends with the object.
#pragma once

#include "support/net/TestChildProcess.h"

#include <string>
#include <vector>

class TestBtPeer
{
public:
  struct Peer
  {
    std::string address;
    int port = 0;
    std::string peerId; // the 20 bytes of the peer id
  };
  // An incoming connection: when the peer saw it (seconds of the monotonic clock, which
  // std::chrono::steady_clock reads too) and the address it came from.
  struct Accepted
  {
    double at = 0;
    std::string address;
  };
  struct Status
  {
    int port = 0;
    std::string state; // libtorrent's state name ("seeding", "downloading", ...)
    double progress = 0;
    bool finished = false;  // has every piece
    bool announced = false; // a tracker answered
    double finishSeconds = 0; // from reading the torrent until finished; 0 before
    double finishedAt = 0;    // the monotonic clock's time of that finish; 0 before
    std::vector<Peer> peers;          // connected now
    std::vector<std::string> seenIds; // every peer id met since the start
    std::vector<Accepted> accepted;   // every incoming connection since the start, in order
  };

  // Writes a v1-only torrent of the folder (the folder's name is the torrent's name), announcing to
  // the tracker when one is given. False when the script fails.
  static bool makeTorrent(const std::string &dataFolder, const std::string &torrentFile,
                          const std::string &tracker = "");

  struct Options
  {
    std::string tracker;                // announce URL
    std::vector<std::string> connectTo; // peers to connect to, "host:port"
    std::string address = "127.0.0.1"; // the loopback address it listens and connects from
    int uploadLimit = 0;               // bytes per second it sends at most, to every peer; 0: no cap
  };

  // Starts the peer on the torrent with its data under savePath; its files (log, status) go to
  // workFolder.
  TestBtPeer(const std::string &torrentFile, const std::string &savePath, const std::string &workFolder,
             const Options &options);
  TestBtPeer(const std::string &torrentFile, const std::string &savePath, const std::string &workFolder)
    : TestBtPeer(torrentFile, savePath, workFolder, Options())
  {
  }
  ~TestBtPeer();

  // True once the peer listens (within ten seconds of the start).
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }

  // The last status the peer wrote.
  Status status() const;

  // Waits up to ms milliseconds until the condition holds for the status.
  template <class Condition> bool waitUntil(int ms, Condition condition) const
  {
    return testWaitFor(ms, [&] { return condition(status()); });
  }

  // The peer's own output (for failure messages).
  std::string log() const;

private:
  std::string statusFile_;
  std::string logFile_;
  TestChildProcess child_;
  int port_ = 0;
};
