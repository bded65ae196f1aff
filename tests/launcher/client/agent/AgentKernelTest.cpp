/*
 * Checks the setup the agent does on its process: base paths from the command line, the current
 * folder, the main thread and the float mode. All of this is state of a whole process or thread,
 * so the tests take care not to leak it. The base paths are built in a child that reports through
 * a file, while the current folder and the float register are saved and put back.
 */
#include "agent/kernel/agentKernel.h"
#include "agent/kernel/commandLine.h"

#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/mainThread.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
std::string current_folder()
{
  char buf[PATH_MAX];
  return getcwd(buf, sizeof(buf)) ? buf : "";
}

// Restores the current folder at the end of the scope.
class KeepCurrentFolder
{
public:
  ~KeepCurrentFolder() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

private:
  // Read when the object is made, so it must be declared before the first change of folder.
  std::string saved_ = current_folder();
};

TEST(AgentKernelTest, addpathFoldersAreRegisteredInOrderThenTheEmptyPath)
{
  TestTempDir dir;
  const std::string out = dir / "paths.txt";
  // A fresh process: the base-path table is process-wide.
  const int code = testRunInChild(
      [&]
      {
        if (chdir(dir.path().c_str()) != 0) return 1;
        // Both spellings are covered, with the folder as the next argument or after "=". The empty
        // "-addpath=" adds no entry in its place, and "-quiet" is passed over.
        std::vector<std::string> storage{"vnagent",   "-addpath", "data",     "--addpath=/abs//folder",
                                         "-addpath=", "-quiet",   "-addpath", "sub/../x"};
        std::vector<char *> argv;
        // argv points into the strings of storage, which must therefore stay unchanged while the
        // command line is in use.
        for (std::string &s : storage) argv.push_back(s.data());
        set_command_line(int(argv.size()), argv.data());
        agent_add_paths();
        std::ofstream file(out);
        // Only null ends the list; the empty path is an entry and is written as "[]".
        for (int i = 0; const char *p = df_get_base_path(i); i++) file << "[" << p << "]\n";
        return 0;
      });
  ASSERT_EQ(code, 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[" + dir.path() + "/data/]\n[/abs/folder/]\n[" + dir.path() + "/x/]\n[]\n");
}

TEST(AgentKernelTest, rootDirectoryIsTheOptionOrTheExecutablesFolder)
{
  KeepCurrentFolder keep;
  TestTempDir dir;
  {
    EngineLogCapture log;
    agent_set_root_dir(dir.path().c_str());
    EXPECT_EQ(current_folder(), dir.path());
    EXPECT_TRUE(log.contains("chdir(" + dir.path() + ")"));
  }
  agent_set_root_dir(nullptr);
  EXPECT_EQ(current_folder(), tsPathGetParent(tsGetExePath()));
  // An empty option counts as none, just like null.
  agent_set_root_dir("");
  EXPECT_EQ(current_folder(), tsPathGetParent(tsGetExePath()));
  EngineLogCapture log;
  EXPECT_FALSE(chdir_utf8((dir / "missing").c_str()));
  EXPECT_TRUE(log.contains("chdir(" + dir.file("missing") + ") failed, error 2"));
}

TEST(AgentKernelTest, kernelInitMakesTheCallingThreadTheMainThread)
{
  // Another thread claims the role first, so the second call shows that the latest caller takes it
  // over.
  std::thread([] { kernel_init(); }).join();
  EXPECT_FALSE(is_main_thread());
  kernel_init();
  EXPECT_TRUE(is_main_thread());
}

#if defined(__x86_64__)
TEST(AgentKernelTest, floatModeFlushesDenormalsToZero)
{
  const unsigned saved = _mm_getcsr();
  // Start from the opposite of what is expected, both denormal bits clear and rounding up, so that
  // the checks can't pass on values that were already there.
  _mm_setcsr((saved & ~(0x8040u | _MM_ROUND_MASK)) | _MM_ROUND_UP);
  agent_set_float_mode();
  const unsigned csr = _mm_getcsr();
  // Put back before the checks, so that they run in the usual float mode.
  _mm_setcsr(saved);
  EXPECT_EQ(csr & _MM_FLUSH_ZERO_MASK, unsigned(_MM_FLUSH_ZERO_ON));
  EXPECT_EQ(csr & 0x40u, 0x40u); // denormals are zero
  EXPECT_EQ(csr & _MM_ROUND_MASK, unsigned(_MM_ROUND_NEAREST));
}
#endif
} // namespace
