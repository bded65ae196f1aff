// A program the download tests start and kill: it downloads one game through the downloader, from a
// forced peer, and reports on standard output.
//
//   vn_download_child GAME_FOLDER REQUEST_FOLDER PEER_PORT stop-at BYTES | finish
//
// The manifest is GAME_FOLDER/game.tsp. Every 100 ms while the transfer runs it prints
// "downloaded N" (payload bytes of this run). stop-at: once N reaches BYTES it stops the download,
// prints "stopped" and ends. finish: it prints "done" when the download is complete, stops and ends.
// The caller sets XDG_DATA_HOME (the shared-projects registry) and VORNAK_PORT_MAPPING=off.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
bool hasReport(RecordingProjectCallback &cb, const std::string &text)
{
  const auto r = cb.reports();
  return std::find(r.begin(), r.end(), text) != r.end();
}
} // namespace

int main(int argc, char **argv)
{
  if (argc != 5 && argc != 6) return 2;
  const std::string folder = argv[1];
  const std::string requests = argv[2];
  const int port = std::atoi(argv[3]);
  const bool finish = std::strcmp(argv[4], "finish") == 0;
  const long long stopAt = (!finish && argc == 6) ? std::atoll(argv[5]) : 0;

  TsdLoader loader;
  loader.enableDht(false);
  loader.enableLsd(false);
  loader.enableUtp(false);
  loader.setListenPorts(0, 0);
  loader.addForcedPeer("127.0.0.1", uint16_t(port));
  RecordingProjectCallback cb;
  ITessor2DownloaderProject *project = loader.openProject("game", folder.c_str(), &cb);
  if (!project) return 3;
  project->setPackRequestFolder(requests.c_str());
  project->enablePack("hq");
  project->enablePack("lo");
  project->startDownload();
  // Bounded: a caller that forgets to kill this program does not leave it running.
  for (int tick = 0; tick < 1200; ++tick)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (hasReport(cb, "terminated")) break;
    TsdDownloadStatus st{};
    if (project->getDownloadStatus(&st)) std::printf("downloaded %lld\n", (long long)st.downloaded);
    if (finish && hasReport(cb, "download done"))
    {
      std::printf("done\n");
      break;
    }
    if (!finish && st.downloaded >= stopAt) break;
    std::fflush(stdout);
  }
  project->stopAction();
  for (int tick = 0; tick < 100 && !hasReport(cb, "terminated"); ++tick)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::printf("stopped\n");
  std::fflush(stdout);
  return 0;
}
