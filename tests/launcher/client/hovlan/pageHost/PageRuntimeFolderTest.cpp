#include "hovlan/pageHost/internal/PageRuntimeFolder.h"

#include "support/TestTempDir.h"
#include "support/scopedEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class PageRuntimeFolderTest : public ::testing::Test
{
protected:
  TestTempDir runtime_;
  ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  std::string parent_ = runtime_.file("vornak");
};
} // namespace

TEST_F(PageRuntimeFolderTest, thePagesDataLivesAsLongAsTheHostAndFoldersOfEndedProcessesGo)
{
  // A process that has ended, and one that runs (this test's parent stands in for it).
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  mkdir(parent_.c_str(), 0700);
  const std::string stale = parent_ + "/page-" + std::to_string(ended);
  const std::string alive = parent_ + "/page-" + std::to_string(getppid());
  const std::string other = parent_ + "/hovlan-1.sock";
  for (const std::string &f : {stale, alive}) mkdir(f.c_str(), 0700);
  std::ofstream(stale + "/cache.db") << "x";
  std::ofstream(other) << "x";

  std::string error;
  {
    std::unique_ptr<PageRuntimeFolder> folder = PageRuntimeFolder::create(&error);
    ASSERT_NE(folder, nullptr) << error;
    EXPECT_EQ(folder->path(), parent_ + "/page-" + std::to_string(getpid()));
    struct stat st;
    ASSERT_EQ(stat(folder->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(folder->path() + "/data.db") << "x";
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(alive));
    EXPECT_TRUE(exists(other));
  }
  EXPECT_FALSE(exists(parent_ + "/page-" + std::to_string(getpid())));
}

// A stale entry that is a link to a folder elsewhere (of an ended process, or this one's id) is never
// followed: what it names keeps its files, and the link itself gives way to this process's folder.
TEST_F(PageRuntimeFolderTest, aStaleEntryThatIsALinkIsNeverFollowed)
{
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  TestTempDir elsewhere;
  std::ofstream(elsewhere.file("keep.db")) << "mine";
  mkdir(parent_.c_str(), 0700);
  for (const pid_t pid : {ended, getpid()})
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (parent_ + "/page-" + std::to_string(pid)).c_str()), 0);
  std::string error;
  {
    std::unique_ptr<PageRuntimeFolder> folder = PageRuntimeFolder::create(&error);
    ASSERT_NE(folder, nullptr) << error;
    struct stat st;
    ASSERT_EQ(lstat(folder->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  EXPECT_TRUE(exists(elsewhere.file("keep.db")));
}
