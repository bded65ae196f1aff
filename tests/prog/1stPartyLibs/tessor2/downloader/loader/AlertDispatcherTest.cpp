// Alerts of a real session (no peers, no network) reach the queue of the torrent they are about.
#include "support/downloader/TestAlertWait.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdAlertDispatcher.h"
#include "tessor2/downloader/TsdLoader.h"

#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
// A complete torrent of one file under folder/name, ready to seed from folder.
std::shared_ptr<lt::torrent_info> makeSeedableTorrent(const std::string &folder, const std::string &name, char fill)
{
  std::filesystem::create_directories(folder + "/" + name);
  std::ofstream(folder + "/" + name + "/data.bin") << std::string(40000, fill);
  lt::file_storage files;
  lt::add_files(files, folder + "/" + name);
  lt::create_torrent maker(files, 16384, lt::create_torrent::v1_only);
  lt::set_piece_hashes(maker, folder);
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), maker.generate());
  return std::make_shared<lt::torrent_info>(bytes, lt::from_span);
}

bool isSeeding(const TsdAlert &a)
{
  return a.is<lt::state_changed_alert>() && a.state == lt::torrent_status::seeding;
}

class AlertDispatcherTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    session = loader->getSession();
    ASSERT_NE(session, nullptr);
    dispatcher = loader->alerts();
    ASSERT_NE(dispatcher, nullptr);
  }

  lt::torrent_handle add(const std::shared_ptr<lt::torrent_info> &info)
  {
    lt::add_torrent_params params;
    params.ti = info;
    params.save_path = data.path();
    return session->add_torrent(params);
  }

  TestLoaderScope scope;
  std::unique_ptr<TsdLoader> loader = scope.makeLoader();
  TestTempDir data;
  lt::session *session = nullptr;
  TsdAlertDispatcher *dispatcher = nullptr;
};

TEST_F(AlertDispatcherTest, eachTorrentsAlertsReachOnlyItsOwnQueue)
{
  auto first = makeSeedableTorrent(data.path(), "first", 'a');
  auto second = makeSeedableTorrent(data.path(), "second", 'b');
  auto third = makeSeedableTorrent(data.path(), "third", 'c'); // nobody listens to it
  std::shared_ptr<TsdAlertQueue> a = dispatcher->subscribe(first->info_hashes());
  std::shared_ptr<TsdAlertQueue> b = dispatcher->subscribe(second->info_hashes());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(dispatcher->subscribe(first->info_hashes()), nullptr); // one owner per torrent
  EXPECT_EQ(dispatcher->subscribe(lt::info_hash_t()), nullptr);

  TsLogCapture log;
  add(third);
  lt::torrent_handle ha = add(first);
  lt::torrent_handle hb = add(second);

  std::vector<TsdAlert> seenA, seenB;
  ASSERT_TRUE(testWaitForAlert(*a, 20000, isSeeding, &seenA));
  ASSERT_TRUE(testWaitForAlert(*b, 20000, isSeeding, &seenB));
  for (const TsdAlert &alert : seenA) EXPECT_EQ(alert.infoHashes, first->info_hashes()) << alert.message;
  for (const TsdAlert &alert : seenB) EXPECT_EQ(alert.infoHashes, second->info_hashes()) << alert.message;
  EXPECT_NE(seenA.back().prevState, lt::torrent_status::seeding);
  EXPECT_FALSE(seenA.back().message.empty());

  // Resume data is handed over whole; the removal, whose handle has expired, still finds its queue.
  ha.save_resume_data(lt::torrent_handle::save_info_dict);
  ASSERT_TRUE(testWaitForAlert(*a, 10000, [](const TsdAlert &x) { return x.is<lt::save_resume_data_alert>(); }, &seenA));
  ASSERT_TRUE(seenA.back().resumeData);
  EXPECT_EQ(seenA.back().resumeData->info_hashes, first->info_hashes());
  session->remove_torrent(ha);
  ASSERT_TRUE(testWaitForAlert(*a, 10000, [](const TsdAlert &x) { return x.is<lt::torrent_removed_alert>(); }, &seenA));
  EXPECT_EQ(seenA.back().infoHashes, first->info_hashes());

  // Every alert went to the log, the unowned torrent's too (it was added, and so logged, first).
  const std::vector<std::string> lines = log.calls();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
    return line.rfind("LT: ", 0) == 0 && line.find("third") != std::string::npos;
  }));
  EXPECT_EQ(a->dropped(), 0u);
}

TEST_F(AlertDispatcherTest, anUnsubscribedQueueReceivesNothingMore)
{
  auto info = makeSeedableTorrent(data.path(), "game", 'g');
  std::shared_ptr<TsdAlertQueue> q = dispatcher->subscribe(info->info_hashes());
  dispatcher->unsubscribe(q);
  lt::torrent_handle h = add(info);
  std::vector<TsdAlert> seen;
  // The torrent goes on to seed; its queue hears nothing of it.
  EXPECT_FALSE(testWaitForAlert(*q, 1500, [](const TsdAlert &) { return true; }, &seen));
  EXPECT_TRUE(seen.empty());
  // And the torrent can be subscribed to again.
  EXPECT_NE(dispatcher->subscribe(info->info_hashes()), nullptr);
}
} // namespace
