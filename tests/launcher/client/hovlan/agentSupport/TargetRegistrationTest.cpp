// Adding and removing targets: the files in the targets folder, what the agent's socket receives, and
// the autostart entry when the last target goes.
#include "agentFixture.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/downloader/tsdDigest.h"

#include "support/testFiles.h"
#include "tessor2/base/tsFile.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using Commands = std::vector<uint32_t>;

class TargetRegistrationTest : public AgentFixture
{
protected:
  TargetRegistrationTest() { putAgent(kAgentStandinNew, launcherFolder() + "/vnagent"); }

  bool add(const std::string &folder, const std::string &project = "galeward")
  {
    return tsAgentAddTarget(project, folder, "", "", "", agentEnvironment());
  }
  std::string targetOf(const std::string &folder) const
  {
    return targetsFolder() + "/" + tsAgentTargetFileName(folder);
  }
};

// Leaves a socket file at the agent's socket path that nobody is bound to.
void leave_dead_socket_file()
{
  const std::string path = agent_message_socket_path();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST_F(TargetRegistrationTest, addingTwiceForOneFolderReplacesOneFile)
{
  const std::string game = gameFolder("Galeward");
  ASSERT_TRUE(add(game, "galeward"));
  ASSERT_TRUE(add(game + "/", "galeward2"));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{tsAgentTargetFileName(game)});
  EXPECT_EQ(test_files::read_file(targetOf(game)), "folder:t=\"" + game +
                                                       "\"\nproject:t=\"galeward2\"\nexecute:t=\"" +
                                                       launcherPath() + "\"\nbg_parameter:t=\"-background\"");
  EXPECT_TRUE(log_.contains("Saved Vornak.Net Agent target config " + targetOf(game)));
  EXPECT_TRUE(log_.contains("Target folder " + game));
  EXPECT_TRUE(log_.contains("Project galeward2 . Run " + launcherPath() + "  for update"));
}

// The launcher registers its game at every start: a registration that changes nothing leaves the file
// and its time as they were, so that the agent does not take the game for a new target.
TEST_F(TargetRegistrationTest, aRegistrationThatChangesNothingLeavesTheFileUntouched)
{
  const std::string game = gameFolder("Galeward");
  ASSERT_TRUE(add(game));
  const std::string file = targetOf(game);
  const std::string text = test_files::read_file(file);
  const int64_t earlier = tsGetFileTime(file) - 100;
  ASSERT_TRUE(tsSetFileTime(file, earlier));
  log_.clear();
  ASSERT_TRUE(add(game));
  EXPECT_EQ(tsGetFileTime(file), earlier);
  EXPECT_EQ(test_files::read_file(file), text);
  EXPECT_TRUE(log_.contains("Vornak.Net Agent target config " + file + " is up to date"));
  EXPECT_FALSE(log_.contains("Saved Vornak.Net Agent target config"));
  // Another project for the folder is a change.
  ASSERT_TRUE(add(game, "galeward2"));
  EXPECT_NE(tsGetFileTime(file), earlier);
  EXPECT_NE(test_files::read_file(file), text);
}

TEST_F(TargetRegistrationTest, aFolderWithABackslashIsRegisteredAndRemovedAsItIsNamed)
{
  // "Back\\Slash" is one folder; "Back/Slash" does not exist.
  const std::string game = gameFolder("Back\\Slash");
  ASSERT_TRUE(add(game));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{tsAgentTargetFileName(game)});
  EXPECT_EQ(tsAgentTargetFileName(game), tsdSha1Hex(game) + ".blk");
  EXPECT_EQ(test_files::read_file(targetOf(game)), "folder:t=\"" + game +
                                                       "\"\nproject:t=\"galeward\"\nexecute:t=\"" +
                                                       launcherPath() + "\"\nbg_parameter:t=\"-background\"");
  ASSERT_TRUE(tsAgentRemoveTarget(game));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
  EXPECT_TRUE(log_.contains("Removed Vornak.Net Agent target config " + targetOf(game)));
}

// Each refusal tells why, to the caller (the page shows it) and in the log line.
TEST_F(TargetRegistrationTest, badRequestsWriteNothingAndSayWhy)
{
  const std::string withLineFeed = gameFolder("Gale\nward");
  std::string shownFolder = withLineFeed; // as a reason shows it: on one line
  shownFolder.replace(shownFolder.find('\n'), 1, "\\n");
  const std::string game = gameFolder("Galeward");
  const auto unfit = [](const std::string &what) { return what + ", which the agent's target file cannot carry"; };
  struct Case
  {
    const char *name;
    std::string project, folder, tag;
    std::string why;    // what the caller is told
    std::string logged; // the log line that says it
  } cases[] = {
      {"empty project", "", game, "", "the game has no project name",
       "Couldn't add a target: the game has no project name"},
      {"missing folder", "galeward", game + "/missing", "", "the game folder " + game + "/missing does not exist",
       "Folder " + game + "/missing doesn't exist"},
      {"folder with a line feed", "galeward", withLineFeed, "",
       unfit("the name of the game folder " + shownFolder + " holds a line break"), targetOf(withLineFeed)},
      {"project with a line feed", "gale\rward", game, "", unfit("the project name gale\\rward holds a line break"),
       targetOf(game)},
      {"tag with a zero byte", "galeward", game, std::string("a\0b", 3),
       unfit("the tag a\\0b holds a zero byte"), targetOf(game)},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    log_.clear();
    std::string why = "unchanged";
    EXPECT_FALSE(tsAgentAddTarget(c.project, c.folder, c.tag, "", "", agentEnvironment(), &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
    // A refused value: the line names the file it was not written to, and why.
    const std::string line = c.logged.starts_with(targetsFolder()) ? "Couldn't write " + c.logged + ": " + c.why : c.logged;
    EXPECT_TRUE(log_.contains(line)) << testing::PrintToString(log_.calls());
  }
  EXPECT_FALSE(tsPathExists(autostartEntry()));

  // A quote in a project or tag is no refusal: the file escapes it, and the agent reads it back.
  std::string why;
  EXPECT_TRUE(tsAgentAddTarget("gale\"ward", game, "t\"ag", "", "", agentEnvironment(), &why)) << why;
  EXPECT_NE(test_files::read_file(targetOf(game)).find("project:t=\"gale~\"ward\""), std::string::npos);
}

// Files that cannot be made, written or removed: the caller and the log get the file and the system's
// reason.
TEST_F(TargetRegistrationTest, filesThatCannotBeWrittenOrRemovedSayWhich)
{
  const std::string game = gameFolder("Galeward");
  const std::string isFolder = strerror(EISDIR);
  // A folder in the target file's place can be neither replaced nor deleted as a file.
  std::filesystem::create_directories(targetOf(game) + "/inside");
  std::string why;
  EXPECT_FALSE(tsAgentAddTarget("galeward", game, "", "", "", agentEnvironment(), &why));
  EXPECT_EQ(why, "the file " + targetOf(game) + " cannot be written: " + isFolder);
  EXPECT_TRUE(log_.contains("Couldn't write " + targetOf(game) + ": " + why));
  EXPECT_FALSE(tsAgentRemoveTarget(game, &why));
  EXPECT_EQ(why, "the file " + targetOf(game) + " cannot be removed: " + isFolder);
  EXPECT_TRUE(log_.contains("Couldn't remove Vornak.Net Agent target config " + targetOf(game) + ": " + why));

  // A file in the targets folder's place: the folder cannot be made.
  std::filesystem::remove_all(targetsFolder());
  test_files::write_file(targetsFolder(), "");
  EXPECT_FALSE(tsAgentAddTarget("galeward", game, "", "", "", agentEnvironment(), &why));
  EXPECT_EQ(why.rfind("the folder " + targetsFolder() + " cannot be made: ", 0), 0u) << why;
  EXPECT_TRUE(log_.contains("Couldn't add a target: " + why));
  EXPECT_FALSE(tsPathExists(autostartEntry()));
}

TEST_F(TargetRegistrationTest, emptyFolderMeansTheLauncherFolder)
{
  ASSERT_TRUE(add(""));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{tsAgentTargetFileName(launcherFolder())});
  ASSERT_TRUE(tsAgentRemoveTarget(""));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
}

TEST_F(TargetRegistrationTest, agentIsToldToReloadOrToQuit)
{
  AgentSocketReceiver agent;
  const std::string a = gameFolder("A"), b = gameFolder("B"), none = gameFolder("None");

  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  EXPECT_EQ(agent.drain(), (Commands{AGENT_COMMAND_RELOAD, AGENT_COMMAND_RELOAD}));
  ASSERT_TRUE(tsPathExists(autostartEntry()));

  // One of two removed: reload; the autostart entry stays.
  ASSERT_TRUE(tsAgentRemoveTarget(a));
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_RELOAD});
  EXPECT_TRUE(log_.contains("Removed Vornak.Net Agent target config " + targetOf(a)));
  EXPECT_TRUE(tsPathExists(autostartEntry()));

  // A folder without a target still tells the agent what is left.
  ASSERT_TRUE(tsAgentRemoveTarget(none));
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_RELOAD});

  // The last one removed: quit, and the agent no longer starts at login.
  ASSERT_TRUE(tsAgentRemoveTarget(b));
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_QUIT});
  EXPECT_FALSE(tsPathExists(autostartEntry()));

  ASSERT_TRUE(tsAgentRemoveTarget(none));
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_QUIT});
}

TEST_F(TargetRegistrationTest, onlyRegularFilesCountAsTargets)
{
  AgentSocketReceiver agent;
  std::filesystem::create_directories(targetsFolder());
  const std::string folder = targetsFolder();
  // Entries named as target files that are none: reading a FIFO would wait for a writer for good.
  ASSERT_EQ(::mkfifo((folder + "/fifo.blk").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (folder + "/socket.blk").copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.blk").c_str()), 0);
  ASSERT_EQ(::symlink("missing.blk", (folder + "/dangling.blk").c_str()), 0);
  registerAgent(launcherFolder() + "/vnagent");

  TsSysPathSet others;
  EXPECT_TRUE(tsAgentListTargets(folder, &others).empty());
  EXPECT_EQ(others, (TsSysPathSet{folder + "/dangling.blk", folder + "/fifo.blk", folder + "/socket.blk",
                                  folder + "/zero.blk"}));
  ASSERT_TRUE(tsAgentNotifyTargetsChanged());
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_QUIT});
  EXPECT_FALSE(tsPathExists(autostartEntry()));

  // A regular file, and a link to one, are target files.
  test_files::write_file(folder + "/real.blk", "folder:t=\"x\"");
  ASSERT_EQ(::symlink("real.blk", (folder + "/link.blk").c_str()), 0);
  EXPECT_EQ(tsAgentListTargets(folder), (TsSysPathSet{folder + "/link.blk", folder + "/real.blk"}));
  ASSERT_TRUE(tsAgentNotifyTargetsChanged());
  EXPECT_EQ(agent.drain(), Commands{AGENT_COMMAND_RELOAD});
  ::close(sock);
}

TEST_F(TargetRegistrationTest, noListeningAgentIsNoError)
{
  const std::string game = gameFolder("Galeward");
  // Once with no socket file, once with a socket file nobody is bound to.
  for (int round = 0; round < 2; round++)
  {
    log_.clear();
    if (round == 1) leave_dead_socket_file();
    ASSERT_TRUE(add(game)) << round;
    ASSERT_TRUE(tsAgentRemoveTarget(game)) << round;
    EXPECT_FALSE(log_.anyContains("Couldn't send")) << round;
  }
}

TEST_F(TargetRegistrationTest, removalThatFailsKeepsTheTargetAndSaysSo)
{
  AgentSocketReceiver agent;
  const std::string game = gameFolder("Galeward");
  // A folder in the target file's place cannot be deleted as a file.
  std::filesystem::create_directories(targetOf(game) + "/inside");
  EXPECT_FALSE(tsAgentRemoveTarget(game));
  EXPECT_TRUE(log_.contains("Couldn't remove Vornak.Net Agent target config " + targetOf(game) + ": the file " +
                            targetOf(game) + " cannot be removed: " + strerror(EISDIR)));
  EXPECT_TRUE(tsPathExists(targetOf(game)));
  EXPECT_EQ(agent.drain(), Commands{});
}
} // namespace
