// Root's updater on a game folder that another user may write: links that user put at the game's files
// are replaced, so the job neither writes the files they lead to nor creates the names they hold.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "updaterServices.h"

// A game folder of root that everyone may write (0777, as are its folders); root's own folder beside it
// (0711) holds files only root may read (0600). The other user replaces two game files and the status
// file with links to root's files and to a name that does not exist. The job wrote the game's bytes
// into root's files (the status file's 812 bytes, a pack's megabytes) or created the missing one, and
// ended with 0; now it replaces the links, leaves root's files as they were, creates nothing and
// installs the version's files.
TEST(UpdaterForeignLinkTest, linksAnotherUserPutInTheGameFolderAreReplacedAndWhatTheyLeadToIsLeftAlone)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  struct Case
  {
    const char *name;
    int version; // the version the job is run for (1 is installed)
    std::vector<std::string> args;
  } cases[] = {
      {"update to the next version", 2, {}},
      {"forced check of the installed version", 1, {"-fc"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    UpdaterServices s;
    ASSERT_TRUE(s.publish(1)) << s.problem;
    const std::vector<std::string> job = {"-p", "game", "-f", s.gameFolder()};
    {
      UpdaterRun install(s, job);
      ASSERT_EQ(install.wait(), 0) << install.output();
    }
    if (c.version != 1)
    {
      ASSERT_TRUE(s.publish(c.version)) << s.problem;
    }

    for (const std::string &folder : {s.dir().path(), s.dir().file("Games")})
      std::filesystem::permissions(folder, std::filesystem::perms(0755));
    for (const std::string &folder : {s.gameFolder(), s.file("content"), s.file("bin")})
      std::filesystem::permissions(folder, std::filesystem::perms::all);
    const std::string secret = s.dir().file("root");
    ASSERT_TRUE(std::filesystem::create_directory(secret));
    std::filesystem::permissions(secret, std::filesystem::perms(0711));
    const std::vector<std::string> rootFiles = {secret + "/keys", secret + "/status"};
    std::vector<struct stat> before(rootFiles.size());
    for (size_t i = 0; i < rootFiles.size(); ++i)
    {
      test_files::write_file(rootFiles[i], "root's own bytes " + std::to_string(i));
      std::filesystem::permissions(rootFiles[i], std::filesystem::perms(0600));
      ASSERT_EQ(stat(rootFiles[i].c_str(), &before[i]), 0);
    }
    const std::string missing = secret + "/made";
    const std::pair<std::string, std::string> planted[] = {
        {"content/pack0.bin", rootFiles[0]},
        {"content/game.blk", rootFiles[1]},
        {"bin/game", missing},
    };
    for (const auto &[file, target] : planted)
      ASSERT_EQ(testRunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-sfn",
                                target, s.file(file)}),
                0)
          << file;

    std::vector<std::string> args = job;
    args.insert(args.end(), c.args.begin(), c.args.end());
    UpdaterRun run(s, args);
    ASSERT_EQ(run.wait(), 0) << run.output();

    for (size_t i = 0; i < rootFiles.size(); ++i)
    {
      // Compared as a whole: a file the job wrote through holds megabytes, not worth printing.
      EXPECT_TRUE(test_files::read_file(rootFiles[i]) == "root's own bytes " + std::to_string(i))
          << rootFiles[i];
      struct stat after;
      ASSERT_EQ(stat(rootFiles[i].c_str(), &after), 0);
      EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << rootFiles[i];
      EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << rootFiles[i];
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
    std::string why;
    EXPECT_TRUE(s.gameMatches(c.version, &why)) << why;
    for (const auto &[file, target] : planted)
    {
      EXPECT_FALSE(std::filesystem::is_symlink(s.file(file))) << file;
      EXPECT_NE(run.err().find("Link " + s.file(file) + " of another user replaced"), std::string::npos)
          << file << "\n"
          << run.err();
    }
    EXPECT_NE(test_files::read_file(s.file("content/game.blk")).find("status:i=1"), std::string::npos);
  }
}
