// A page channel that fails under the page: the host notices at once, logs it and loads the page
// again, which reaches the launcher over a new connection.
#include "windowTestSupport.h"

#include "support/engineLogCapture.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace
{
// Shuts down this process's ends of the page channel's connections, as a failure of the channel
// does: the sockets stay open, but nothing passes any more. The number shut down.
int shut_down_channel_connections()
{
  // Connected sockets accepted on a channel socket carry its path ("Num RefCount Protocol Flags Type
  // St Inode Path", St 03 for connected).
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line))
  {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (state == "03" && path.size() > 8 && path.compare(path.size() - 8, 8, "/channel") == 0)
      inodes.insert(inode);
  }
  int done = 0;
  DIR *fds = opendir("/proc/self/fd");
  while (dirent *e = fds ? readdir(fds) : nullptr)
  {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    std::string t = target;
    if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9)) &&
        shutdown(atoi(e->d_name), SHUT_RDWR) == 0)
      done++;
  }
  if (fds) closedir(fds);
  return done;
}
} // namespace

TEST_F(PageHostWindowTest, aLostChannelIsNoticedAndThePageLoadedOnANewOne)
{
  EngineLogCapture log;
  makeHost();
  serveResourcesFolder("/nonexistent");
  ASSERT_TRUE(host_->load("this://app/main.htm"));
  ASSERT_TRUE(runUntil([&] { return resourcesAsked_ == 1; }));

  ASSERT_GE(shut_down_channel_connections(), 1);
  // Long before the launcher's watchdog would give up on the page (30 s).
  ASSERT_TRUE(runUntil([&] { return resourcesAsked_ == 2; }, 20000)) << log.text();
  EXPECT_TRUE(log.contains("The page's channel closed (")) << log.text();
  EXPECT_TRUE(log.contains("); reloading this://app/main.htm")) << log.text();
}
