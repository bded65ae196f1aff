// tresk in a launcher folder whose name holds a backslash ("Back\Slash"), beside the folder of the slash
// spelling ("Back/Slash") that holds a launcher folder's files of its own. A '\' is an ordinary character
// of a Linux name: tresk updates its own folder (its log, the staging, the replacement, the post-install
// steps and the restarted launcher all there), and not a byte of the other folder changes.
#include "treskFixture.h"

#include "launcher/client/pravel/updateFixtures.h"

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <signal.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using update_fixtures::ZipItem;

// A stand-in launcher: records its working folder and arguments in "<its path>.record".
const char *const RECORDING_LAUNCHER =
    "#!/bin/sh\n"
    "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"$0.tmp\"\n"
    "mv \"$0.tmp\" \"$0.record\"\n";

class TreskBackslashFolderTest : public TreskTest
{
protected:
  TreskBackslashFolderTest()
  {
    extraEnv_ = {"VORNAK_LAUNCHER_UPDATE_HOST=127.0.0.1:" + std::to_string(server_.port()),
                 "VORNAK_LAUNCHER_UPDATE_CA_BUNDLE=" + TestCa::shared().caFile(),
                 "HOME=" + dir_.file("home")};
    fs::create_directories(folder_);
    tresk_ = folder_ + "/tresk";
    fs::copy_file(kTreskBinary, tresk_);
  }

  // The post-install instance is no child of the test: wait (bounded) until every tresk that wrote a
  // log in the folder has ended (the pid is the last part of a log file's name).
  ~TreskBackslashFolderTest() override
  {
    for (const std::string &file : tsListFiles(folder_ + "/.pravel_logs", "*.txt", false))
    {
      const pid_t pid = pid_t(atoi(file.substr(file.rfind('_') + 1).c_str()));
      testWaitFor(kTestWaitMs, [&] { return pid <= 0 || ::kill(pid, 0) != 0; });
    }
  }

  static void put(const std::string &path, const std::string &data, long ageSeconds = 60)
  {
    EXPECT_TRUE(test_files::write_aged(path, data, ageSeconds)) << path;
  }

  std::string logs() const
  {
    std::string text;
    for (const std::string &file : tsListFiles(folder_ + "/.pravel_logs", "*.txt", false))
      text += test_files::read_file(file);
    return text;
  }

  const std::string folder_ = dir_.file("Back\\Slash");
  const std::string other_ = dir_.file("Back/Slash");
  TestHttpServer server_{TestCa::shared()};
  TestTempDir scratch_;
};

TEST_F(TreskBackslashFolderTest, theUpdateReplacesItsOwnFolderAndNotTheSlashSpelling)
{
  // What a tresk that took "Back\Slash" for "Back/Slash" would read, replace or delete there: the
  // launcher's files, the self-updater's markers (one that would have it skip the update, and the
  // developers' modes it deletes), a package description and an old log.
  for (const char *name : {"hovlan", "data/config.blk", "old.dll", "launcher_restart.rq", "pravel.failed",
                           "ignoreLauncherUpdate", "matchingDevMode"})
    put(other_ + "/" + name, std::string("other ") + name);
  put(other_ + "/package.blk", "gui_app_path:t=\"hovlan\"\nremove{ a:t=\"*\" }\n");
  put(other_ + "/.pravel_logs/2020_01_02_03_04_05_1.txt", "an old log", 40 * 86400);
  const auto before = update_fixtures::snapshot(dir_.file("Back"));
  put(folder_ + "/hovlan", "launcher 1.0");
  put(folder_ + "/data/config.blk", "config 1.0");
  put(folder_ + "/old.dll", "obsolete");

  server_.reply("/launcher/version.php", {.body = "2.0\n"});
  server_.reply("/launcher/update.php",
                {.body = update_fixtures::make_zip({{"bin/hovlan", RECORDING_LAUNCHER, 0755},
                                                    {"data/config.blk", "config 2.0"},
                                                    {"package.blk", "gui_app_path:t=\"bin/hovlan\"\n"
                                                                    "remove{ a:t=\"old.dll\" }\n"}},
                                                   scratch_.file("a.zip"))});
  EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "-execpath", "hovlan"}), 0);
  // The post-install instance restarts the launcher named by the new package description.
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return fs::exists(folder_ + "/bin/hovlan.record"); }))
      << logs();
  EXPECT_EQ(test_files::read_file(folder_ + "/bin/hovlan.record"),
            "cwd=" + folder_ + "/bin\narg=-dontrunpravel\narg=-currentdir\narg=" + folder_ + "\n");
  EXPECT_EQ(test_files::read_file(folder_ + "/data/config.blk"), "config 2.0");
  EXPECT_FALSE(fs::exists(folder_ + "/old.dll")) << "removed as obsolete";
  EXPECT_TRUE(contains(logs(), "Archive contents are copied to  " + folder_)) << logs();
  EXPECT_EQ(update_fixtures::snapshot(dir_.file("Back")), before);
}
} // namespace
