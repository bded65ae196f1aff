// The update job against an HTTPS double of the update service: version check, archive download, and
// the statuses of their failures.
#include "pravel/updatingJob.h"

#include "launcher/client/pravel/updateFixtures.h"
#include "launcher/client/pravel/pravelTestSupport.h"

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsThread.h"

#include <algorithm>
#include <ctime>

using pravel::state;
using update_fixtures::make_zip;

namespace
{
// Runs the update job inside the test process against a local HTTPS server. The constructor points
// the update host and CA bundle variables at that server; a test then sets the answers and files,
// calls runJob() and checks the status, the folder, the log and the requests received.
class UpdateJobTest : public PravelTest
{
protected:
  UpdateJobTest()
      : host_("VORNAK_LAUNCHER_UPDATE_HOST", ("127.0.0.1:" + std::to_string(server_.port())).c_str()),
        ca_("VORNAK_LAUNCHER_UPDATE_CA_BUNDLE", TestCa::shared().caFile().c_str())
  {
    // The member initialisers have set both variables by now, so the reload has to stand here in
    // the body to pick them up.
    tsDeploymentReload();
    state().appId = "game";
    state().localVersion = "1.0";
  }

  // Runs a fresh update job (set up by configure) to its end (bounded); its final status.
  int runJob(const std::function<void(pravel::UpdatingJob &)> &configure = {})
  {
    // Each call makes a new job, so only the shared state, the folder and the server's request
    // list carry over from one run to the next. configure is called before start(), which puts
    // hooks in place before the job can reach them. The wait is at most 2000 sleeps of 10 ms,
    // about 20 seconds, and the status is read after stop().
    pravel::UpdatingJob job("Pravel updating job", PRAVEL_JOB_RUNNING);
    if (configure) configure(job);
    EXPECT_TRUE(job.start());
    for (int waited = 0; !job.isDone() && waited < 20000; waited += 10) tsSleep(10);
    EXPECT_TRUE(job.isDone());
    job.stop(-1);
    return job.status.load();
  }

  // Gives the archive as a string ready to be a reply body. The file is built in scratch_, outside
  // the launcher folder, and each call uses the same a.zip.
  std::string zip(const std::vector<update_fixtures::ZipItem> &items)
  {
    return make_zip(items, scratch_.file("a.zip"));
  }

  // The declaration order matters: members are initialised in this order, and host_ reads
  // server_.port(), so the server has to come before it.
  TestHttpServer server_{TestCa::shared()};
  TestTempDir scratch_;
  ScopedEnv host_;
  ScopedEnv ca_;
};
} // namespace

TEST_F(UpdateJobTest, answersThatNameNoOtherVersionEndWithNothingToDo)
{
  // The local version is 1.0. The second answer equals it once the surrounding blanks and line
  // ends are dropped, and the last two name no version at all.
  for (const char *answer : {"1.0", " \t1.0\r\n", " \r\n", ""})
  {
    SCOPED_TRACE(answer);
    server_.reply("/launcher/version.php", {.body = answer});
    EXPECT_EQ(runJob(), PRAVEL_JOB_NOTHING_TO_DO);
  }
  EXPECT_TRUE(server_.requests("/launcher/update.php").empty());
  const TestHttpRequest first = server_.requests().front();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.param("app_id"), "game");
  EXPECT_EQ(first.param("ver"), "1.0");
  EXPECT_TRUE(log_.contains("No new version available"));
}

TEST_F(UpdateJobTest, updateLoopMarkerUpdatesEvenTheSameVersion)
{
  // The answer 1.0 equals the local version, so only this marker can lead to a download. The
  // two-byte body then ends the run at the archive check, which keeps the test short and shows
  // that the archive was really asked for.
  ASSERT_TRUE(tsWriteTextFile(file("updateLoop_Wq7dLm3e"), ""));
  server_.reply("/launcher/version.php", {.body = "1.0"});
  server_.reply("/launcher/update.php", {.body = "PK"});
  EXPECT_EQ(runJob(), PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE);
  EXPECT_EQ(server_.requests("/launcher/update.php").size(), 1u);
}

TEST_F(UpdateJobTest, olderVersionIsInstalledAndPostInstallRunsHereWhenNoFreshInstanceStarts)
{
  // Names a launcher other than the new description does, so the execPath check below shows which
  // of the two was used.
  ASSERT_TRUE(tsWriteTextFile(file("package.blk"), "gui_app_path:t=\"old\"\n")); // the old description
  ASSERT_TRUE(tsWriteTextFile(file("hovlan"), "old launcher"));
  ASSERT_TRUE(tsWriteTextFile(file("old.dll"), "obsolete"));
  state().execPath = "hovlan";
  server_.reply("/launcher/version.php", {.body = "0.9\n"});
  // The .delete list mixes a CRLF line end, an empty line and a line of blanks; only old.dll names
  // a file, and the rest must do no harm. "data/" is a folder entry without content.
  server_.reply("/launcher/update.php", {.body = zip({{"hovlan2", "new launcher", 0755},
                                                      {"data/", ""},
                                                      {"data/a.txt", "a"},
                                                      {".delete", "old.dll\r\n\n  "},
                                                      {"package.blk", "gui_app_path:t=\"hovlan2\"\n"}})});

  // The test program is no launcher to wait for, and there is no tresk beside the state's path, so the
  // job replaces the files at once and does the post-install steps itself.
  EXPECT_EQ(runJob(), PRAVEL_JOB_UPDATED);
  EXPECT_EQ(state().execPath, "hovlan2");
  EXPECT_EQ(test_files::read_file(file("hovlan2")), "new launcher");
  EXPECT_EQ(test_files::read_file(file("data/a.txt")), "a");
  // The archive neither holds hovlan nor lists it in .delete, so a file the update does not
  // mention stays as it was.
  EXPECT_EQ(test_files::read_file(file("hovlan")), "old launcher");
  EXPECT_FALSE(tsPathExists(file("old.dll")));
  EXPECT_FALSE(tsPathExists(file("package.blk")));
  EXPECT_FALSE(tsPathExists(file(".delete")));
  EXPECT_TRUE(tsPathExists(file("launcher_restart.rq"))) << "the launcher is asked to quit";
  // The downloaded archive stays in the staging folder after success, but the journal must be
  // gone, as it marks a replacement still under way.
  EXPECT_TRUE(tsPathExists(file("update/latest.zip")));
  EXPECT_FALSE(tsPathExists(file("update/deploy.journal")));
  EXPECT_TRUE(log_.contains("A new game version 0.9 available (current is 1.0)"));
  EXPECT_TRUE(
      log_.contains("Error: failed to run fresh pravel for post install operations. Will try to do them "
                    "on our own..."));
  // The exact list in order: the two failures at the end are counted although the job's status is
  // PRAVEL_JOB_UPDATED.
  EXPECT_EQ(counters(),
            (std::vector<std::string>{"started_get_version_request", "get_version_request_success",
                                      "started_download_request", "download_request_success",
                                      "failed_to_wait_for_gui_app_quit", "error_post_install_run"}));
}

TEST_F(UpdateJobTest, transferFailuresAndAnswersThatAreNoArchive)
{
  // The rows go one stage further each time: version request, archive request, signature check,
  // unpacking. The sixth body is 4 + 18 = 22 bytes, a zip end record with no entries, and is
  // refused as corrupted. The last has the right four signature bytes, so it passes that check and
  // fails only when unpacked.
  struct Case
  {
    int versionStatus;
    int updateStatus;
    std::string updateBody;
    int expected;
  } cases[] = {
      {500, 200, "", PRAVEL_JOB_ERROR_CHECK_VERSION},
      {200, 404, "", PRAVEL_JOB_ERROR_GET_UPDATE},
      {200, 200, "", PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE},
      {200, 200, "PK", PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE},
      {200, 200, std::string("PK\x03", 3), PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE},
      {200, 200, std::string("PK\x05\x06", 4) + std::string(18, '\0'), PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE},
      {200, 200, std::string("PK\x03\x04", 4) + "no archive behind the signature", PRAVEL_JOB_ERROR_UNPACK},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.expected);
    server_.reply("/launcher/version.php", {.status = c.versionStatus, .body = "2.0"});
    server_.reply("/launcher/update.php", {.status = c.updateStatus, .body = c.updateBody});
    EXPECT_EQ(runJob(), c.expected);
  }
  // 22 is curl's code for an HTTP status of 400 or above, here the 500 and the 404.
  EXPECT_TRUE(log_.contains("HTTP ERROR: failed to check latest launcher version, curl error: 22"));
  EXPECT_TRUE(log_.contains("HTTP ERROR: failed to fetch launcher update URL, curl error: 22"));
  EXPECT_TRUE(log_.contains("ERROR: downloaded package is not a valid zip archive"));
  EXPECT_FALSE(tsPathExists(file("launcher_restart.rq")))
      << "the launcher is never asked to quit for nothing";
}

TEST_F(UpdateJobTest, serviceWhoseCertificateIsNotTrustedIsNotAsked)
{
  // Overrides the fixture's variable for this test only; the reload after it makes the job see the
  // change.
  ScopedEnv noCa("VORNAK_LAUNCHER_UPDATE_CA_BUNDLE", nullptr);
  tsDeploymentReload();
  server_.reply("/launcher/version.php", {.body = "2.0"});
  EXPECT_EQ(runJob(), PRAVEL_JOB_ERROR_CHECK_VERSION);
  // 60 is curl's code for a server certificate that could not be verified. The connection ends in
  // the handshake, so the server records no request.
  EXPECT_TRUE(log_.anyContains("HTTP ERROR: failed to check latest launcher version, curl error: 60"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateJobTest, missingApplicationIdAsksNothing)
{
  state().appId.clear();
  EXPECT_EQ(runJob(), PRAVEL_JOB_NO_APP_ID);
  EXPECT_TRUE(log_.contains("ERROR reading Application ID"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateJobTest, launcherThatLeftTheRestartRequestIsNotRestartedWithConditionalRestart)
{
  state().tokens = {"-conditional_gui_app_restart"};
  server_.reply("/launcher/version.php", {.body = "2.0"});
  server_.reply("/launcher/update.php", {.body = zip({{"x", "x"}})});
  EXPECT_EQ(runJob(), PRAVEL_JOB_UPDATED);
  // Nothing here takes the request file away as a quitting launcher would, so the job finds it
  // still in place and, with the conditional option, asks for no restart.
  EXPECT_FALSE(state().restart.load());
  EXPECT_FALSE(tsPathExists(file("launcher_restart.rq"))) << "removed by the self-updater";
}

namespace
{
// Stands in for the job's clock through unixNow, 86400 seconds ahead, so the day's wait is over
// without the test waiting.
int64_t in_a_day()
{
  return int64_t(time(nullptr)) + 24 * 60 * 60;
}
} // namespace

TEST_F(UpdateJobTest, versionWhoseFilesCouldNotBeReplacedIsNotDownloadedAgainForADay)
{
  ASSERT_TRUE(tsWriteTextFile(file("hovlan"), "old launcher"));
  state().execPath = "hovlan";
  server_.reply("/launcher/version.php", {.body = "2.0"});
  server_.reply("/launcher/update.php", {.body = zip({{"hovlan", "new launcher", 0755}})});
  // The staged launcher cannot be moved in.
  auto failingMove = [](pravel::UpdatingJob &job)
  {
    // Only the MoveIn step answers false, which makes it fail; the other steps go ahead, so the
    // run gets as far as replacing files.
    job.fileStepHook = [](pravel::UpdatingJob::FileStep step, const std::string &, const std::string &)
    { return step != pravel::UpdatingJob::FileStep::MoveIn; };
  };
  EXPECT_EQ(runJob(failingMove), PRAVEL_JOB_ERROR_REPLACE_FILES);
  EXPECT_TRUE(state().guiAppQuit.load()) << "the launcher was asked to quit";
  EXPECT_EQ(test_files::read_file(file("hovlan")), "old launcher");
  EXPECT_TRUE(log_.contains("Version 2.0 will not be tried again for a day unless a newer one comes"));
  // Clears what the failed run left, so that the file's absence in the loop below tells about the
  // later runs.
  tsDeleteFile(file("launcher_restart.rq"));

  struct Case
  {
    const char *offered;
    bool nextDay;
    int status;
    // The failed run above already made one request, so the skipped runs stay at 1 and the next
    // day's run brings it to 2. The second row repeats the first to show that a skipped run does
    // not lift the wait.
    size_t downloads; // archive requests so far
  } cases[] = {
      {"2.0", false, PRAVEL_JOB_NOTHING_TO_DO, 1},
      {"2.0", false, PRAVEL_JOB_NOTHING_TO_DO, 1},
      {"2.0", true, PRAVEL_JOB_UPDATED, 2},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.offered << " next day " << c.nextDay);
    server_.reply("/launcher/version.php", {.body = c.offered});
    // A null unixNow leaves the job on the real time.
    EXPECT_EQ(runJob([&](pravel::UpdatingJob &job) { job.unixNow = c.nextDay ? &in_a_day : nullptr; }),
              c.status);
    EXPECT_EQ(server_.requests("/launcher/update.php").size(), c.downloads);
    if (c.status == PRAVEL_JOB_NOTHING_TO_DO)
    {
      EXPECT_FALSE(tsPathExists(file("launcher_restart.rq"))) << "the launcher was not asked to quit";
    }
  }
  // 1440 minutes are 24 * 60, the whole day, as the failure was only moments ago.
  EXPECT_TRUE(log_.contains("Version 2.0 could not be installed lately; it is tried again in 1440 minutes or "
                            "for a newer version"));
}

TEST_F(UpdateJobTest, newerVersionIsTriedAtOnceAfterAFailedOne)
{
  ASSERT_TRUE(tsWriteTextFile(file("hovlan"), "old launcher"));
  state().execPath = "hovlan";
  ASSERT_TRUE(tsCreateFolderTree(file("update")));
  // The record holds the version on its first line and the Unix time of the failure on its second.
  // With the current time 2.0 would still be held back, so the update can go in only because 2.1
  // is a different version.
  ASSERT_TRUE(tsWriteTextFile(file("update/failed_version"), "2.0\n" + std::to_string(time(nullptr)) + "\n"));
  server_.reply("/launcher/version.php", {.body = "2.1"});
  server_.reply("/launcher/update.php", {.body = zip({{"hovlan", "new launcher", 0755}})});
  EXPECT_EQ(runJob(), PRAVEL_JOB_UPDATED);
  EXPECT_EQ(test_files::read_file(file("hovlan")), "new launcher");
  EXPECT_FALSE(tsPathExists(file("update/failed_version"))) << "forgotten once an update went in";
}
