// The finish counter of a download: a torrent the session reports finished while the project still
// shows it downloading (its state change was lost) is counted once per status refresh and, after five,
// counted as "error.finish" and moved on to finished and seeding.
#include "gameLibs/statsd/statsd.h"
#include "projectFixture.h"
#include "support/net/UdpReceiver.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/tsdTypes.h"

#include <libtorrent/torrent_status.hpp>

#include <optional>
#include <string>
#include <vector>

namespace
{
// A download that is never run: the test drives its status refreshes itself.
class RefreshedDownload : public TsdProject::Download
{
public:
  using Download::Download;
  void refresh(lt::torrent_status::state_t state)
  {
    lt::torrent_status st;
    st.state = state;
    checkFinishStuck(st);
  }
  using Download::onState;
};

class FinishCounterTest : public ProjectTest
{
protected:
  void SetUp() override
  {
    static const char *const keys[] = {"test", nullptr};
    ASSERT_TRUE(statsd::init(nullptr, keys, "127.0.0.1", receiver.port()));
  }
  void TearDown() override { statsd::shutdown(); }

  // The log lines of the finish counter and of the finish it forces, in order.
  std::vector<std::string> finishLines() const
  {
    std::vector<std::string> out;
    for (const std::string &line : log.calls())
      if (line == "Stats \"error.finish\" sent" || line == "Torrent is finished but we still treat it as downloading" ||
          line == "Download complete, doing final steps")
        out.push_back(line);
    return out;
  }

  UdpReceiver receiver;
  TsLogCapture log;
};

TEST_F(FinishCounterTest, aFinishedTorrentShownAsDownloadingIsPushedOnAfterFiveRefreshesAndStaysFinished)
{
  TsdProject &project = open(makeGame(), cb);
  RefreshedDownload download(project, nullptr);
  project.setStatus(TSD_STATUS_DOWNLOADING, false);

  // Refreshes of a torrent still downloading never count; five of a finished one are not yet enough.
  for (int i = 0; i < 10; ++i) download.refresh(lt::torrent_status::downloading);
  for (int i = 0; i < 5; ++i) download.refresh(lt::torrent_status::finished);
  EXPECT_TRUE(finishLines().empty());
  EXPECT_EQ(project.getStatus(), TSD_STATUS_DOWNLOADING);

  download.refresh(lt::torrent_status::seeding);
  EXPECT_EQ(finishLines(), (std::vector<std::string>{"Stats \"error.finish\" sent",
                                                     "Torrent is finished but we still treat it as downloading",
                                                     "Download complete, doing final steps"}));
  EXPECT_EQ(project.getStatus(), TSD_STATUS_FINISHED);
  EXPECT_EQ(receiver.receive(), std::optional<std::string>("test.error.finish:1|c"));

  // Once the project shows the finish, further refreshes count nothing.
  for (int i = 0; i < 10; ++i) download.refresh(lt::torrent_status::seeding);
  EXPECT_EQ(finishLines().size(), 3u);
  EXPECT_FALSE(receiver.receive(300).has_value());

  // A "downloading" state change still queued from before the finish does not take the status back.
  download.onState(lt::torrent_status::downloading);
  EXPECT_EQ(project.getStatus(), TSD_STATUS_FINISHED);
}
} // namespace
