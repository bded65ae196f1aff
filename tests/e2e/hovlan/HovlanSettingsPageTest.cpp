// The app page with the launcher's configuration: download settings prepared in settings.blk reach the
// page through getConfig, are shown there (speeds in KB/s), and are written back as shown when the
// person saves them from the keyboard; a configuration nested deeper than the page channel carries
// still shows the page.
#include "hovlanFixture.h"

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <sys/wait.h>
#include <unistd.h>

TEST_F(HovlanTest, pageShowsPreparedDownloadSettingsAndSavesThemAsShown)
{
  const std::string program = installLauncher("app");
  const std::string settings = temp_.file("app/settings.blk");
  // The launcher keeps speeds in bytes per second, the page shows KB/s: 1500000 B/s shows as 1465 KB/s,
  // which the page saves as 1465 * 1024 = 1500160, a number only the page can have made. Sharing is off
  // here, unlike the defaults; a value of the wrong kind on the page (a number for the boolean) would
  // show it on.
  test_files::write_file(settings, "download{\n"
                                   "  seed:b=no\n"
                                   "  down_limit:b=yes\n"
                                   "  down_speed:i=1500000\n"
                                   "  up_limit:b=yes\n"
                                   "  up_speed:i=2048000\n"
                                   "}\n");
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page has filled its settings in once the download its start-up script asks for runs.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  // Keys typed while the view is still being laid out and painted may go nowhere: the person presses
  // them once the page shows.
  ASSERT_TRUE(screenshotPainted("hovlan-download-settings")) << "the app page was not painted";

  // "Save settings" is the page's last control: Shift+Tab from the start of the page reaches it.
  ASSERT_TRUE(pressKeys(window, {"shift+Tab", "space"}));
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&]
                          { return test_files::read_file(settings).find("down_speed:i=1500160") != std::string::npos; }))
      << test_files::read_file(settings);
  EXPECT_TRUE(screenshotPainted("hovlan-download-settings"));
  const std::string saved = test_files::read_file(settings);
  for (const char *line : {"seed:b=no", "down_limit:b=yes", "up_limit:b=yes", "up_speed:i=2048000"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HovlanTest, aSettingsFileNestedDeeperThanThePageChannelCarriesStillShowsTheAppPage)
{
  const std::string program = installLauncher("app");
  const std::string settings = temp_.file("app/settings.blk");
  // 30 blocks, one inside the other, beside the download settings the page shows.
  std::string deep = "v:i=30\n";
  for (int level = 30; level >= 1; level--) deep = "level" + std::to_string(level) + "{\n" + deep + "}\n";
  test_files::write_file(settings, "download{\n  down_limit:b=yes\n  down_speed:i=1500000\n}\n" + deep);
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page's start-up script has read the configuration and gone on to ask for the download.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotPainted("hovlan-deep-settings"));
  std::string log = logOf(program, launcher->pid());
  EXPECT_NE(
      log.find("The result of view.getConfig() was cut to what the page channel carries (nested too deeply)"),
      std::string::npos)
      << log;

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  log = logOf(program, launcher->pid());
  EXPECT_EQ(log.find("channel closed"), std::string::npos) << log;
  // What the page could not be shown is still the launcher's: the file keeps every level.
  const std::string saved = test_files::read_file(settings);
  EXPECT_NE(saved.find("level30{"), std::string::npos) << saved;
  EXPECT_NE(saved.find("v:i=30"), std::string::npos) << saved;
}
