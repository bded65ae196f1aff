// The agent's engine: what differs from the launcher's.
#include "engineChecks.h"
#include "prog/engine2/ioSys/blk/blkFullDiskSave.h"
#include "testPaths.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoLoad.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatalSeam.h"
#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memAlloc.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace
{
std::string read_file(const std::string &path)
{
  // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
  // search in the test.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Logs through debug_log with a C variadic list, as the agent's statsd messages arrive.
void log_va(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  // With a count of -1 the argument pointer is taken as a pointer to a va_list, not to an array of
  // TalunSafeArg; the cast only satisfies the signature.
  debug_log(LOGLEVEL_DEBUG, fmt, reinterpret_cast<const TalunSafeArg *>(&ap), -1);
  va_end(ap);
}

void fatal_va(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  report_fatal_error_at("agent.cpp", 7, true, fmt, reinterpret_cast<const TalunSafeArg *>(&ap), -1);
  va_end(ap);
}

// The log: a fresh file in the folder for the scope, none afterwards.
class ScopedLogFile
{
public:
  explicit ScopedLogFile(const std::string &path) : path_(path) { start_classic_debug_system(path.c_str()); }
  ~ScopedLogFile()
  {
    close_log_files();
    start_classic_debug_system("");
  }
  std::string text() const
  {
    // Flushed first, because lines still buffered would be absent from the file that is read back.
    flush_log_files();
    return read_file(path_);
  }

private:
  std::string path_;
};

int hook_calls = 0;
bool counting_hook(bool, const char *, int, const char *, const char *, const char *, const TalunSafeArg *,
                   int)
{
  hook_calls++;
  return false;
}

TEST(AgentEngineTest, failedChecksReportNothing)
{
  // No hook by default: the checks compiled into other libraries against the engine's headers do nothing.
  EXPECT_EQ(engine_assertion_hook, nullptr);
  // The engine's own checks are compiled out: even an installed hook hears of none.
  engine_assertion_hook = &counting_hook;
  for (const EngineCheck &check : ENGINE_CHECKS)
  {
    // Reset for each check, so a failure names the check that caused it.
    hook_calls = 0;
    check.fail();
    EXPECT_EQ(hook_calls, 0) << check.name;
  }
  // The hook is a global, so it is removed before later tests run. The last check also tried to
  // start a log under an overlong folder name, hence the restart without a file.
  engine_assertion_hook = nullptr;
  start_classic_debug_system("");
  Tab<int> t;
  t.append(4);
  EXPECT_EQ(t.append(2, t.begin()), -1); // the container still refuses
  EXPECT_EQ(t.size(), 4);
}

// Runs fn in a child with a log file (the agent's engine drops lines while none is open) and returns
// the child's exit code and its log.
std::pair<int, std::string> run_with_log(const std::function<void()> &fn)
{
  TestTempDir dir;
  const std::string log = dir / "log.txt";
  // The log is opened inside the child, so the parent's own log state is untouched and a fatal
  // error ends only the child. Exit code 0 means that fn returned; the fatal cases are expected to
  // give 1.
  const int code = testRunInChild(
      [&]
      {
        start_classic_debug_system(log.c_str());
        fn();
        return 0;
      });
  // The log is read while the temporary folder still exists, since dir is destroyed only after the
  // return value has been built.
  return {code, read_file(log)};
}

TEST(AgentEngineTest, streamErrorsAreFatal)
{
  TestTempDir dir;
  // A binary BLK cut short: a fatal error where the launcher's engine reports a failed load.
  const std::string whole = read_file(kBinaryBlk);
  // More than 40 bytes guarantees that the cut file still holds at least 20.
  ASSERT_GT(whole.size(), 40u);
  const std::string cut = dir / "cut.bin";
  // The unnamed stream is destroyed at the end of the statement, so the file is closed and
  // complete before it is loaded.
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  DataBlock wholeBlk;
  // Loading the whole file first shows that the failure below comes from the cut and not from the
  // data.
  EXPECT_TRUE(wholeBlk.load(kBinaryBlk));

  struct Case
  {
    const char *name;
    std::function<void()> fail;
    const char *message;
  } cases[] = {
      {"short read",
       []
       {
         // The source holds three bytes and eight are requested, so the read cannot be satisfied.
         MemGeneralLoadCB in("abc", 3);
         char buf[8];
         in.read(buf, sizeof(buf));
       },
       "exception: LoadException(\"read error\",tell())"},
      {"seek out of range",
       []
       {
         MemGeneralLoadCB in("abc", 3);
         in.seekTo(10);
       },
       "exception: LoadException(\"seek ofs out of range\",tell())"},
      {"binary BLK cut short",
       [&]
       {
         // With this flag off, the fatal error has to come from the stream's own read error. The
         // flag is static, but it is changed only in the child.
         DataBlock::fatalIfLoadFails = false;
         DataBlock blk;
         blk.load(cut.c_str());
       },
       "exception: LoadException(\"read error\","},
  };
  for (const Case &c : cases)
  {
    const auto [code, log] = run_with_log(c.fail);
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_NE(log.find("FATAL ERROR:"), std::string::npos) << c.name << "\n" << log;
    // Only a part of the text is matched. The BLK message ends at its comma, which leaves open how
    // the failing read describes its position.
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
  }
}

TEST(AgentEngineTest, aSaveThatMeetsAFullDiskFailsWithoutAFatalError)
{
  TestTempDir dir;
  const std::string path = dir / "settings.blk";
  std::ofstream(path, std::ios::binary) << "a:i=1\r\n";
  // The stream errors of this engine, which are fatal, never meet the full disk.
  const int code = testRunInChild([&] { return save_blk_on_full_disk(dir.path(), path); });
  EXPECT_EQ(code, 0);
}

TEST(AgentEngineTest, allocatorKeepsLiveBlocksAndUnits)
{
  struct Case
  {
    // Size 0 must also give a real, counted block; 16 and 17 lie on either side of a unit
    // boundary.
    size_t size;
  } cases[] = {{0}, {1}, {16}, {17}, {1000}, {100000}};
  for (const Case &c : cases)
  {
    // The counters cover the whole process, so each case compares against values read just before
    // it.
    const int64_t blocks = vnmem::agent_live_blocks.load();
    const int64_t units = vnmem::agent_live_units.load();
    void *p = default_allocator->alloc(c.size);
    ASSERT_NE(p, nullptr);
    const size_t usable = malloc_usable_size(p);
    EXPECT_EQ(vnmem::agent_live_blocks.load(), blocks + 1) << c.size;
    // Units are 16 bytes, rounded up from the size malloc really provides, not from the size
    // requested: 24 usable bytes count as (24 + 15) / 16 = 2 units.
    EXPECT_EQ(vnmem::agent_live_units.load(), units + int64_t((usable + 15) / 16)) << c.size;
    // From here on p must not be used. The block may have moved, yet it is still one live block,
    // and its old units must be replaced by the new ones rather than added to them.
    void *q = default_allocator->realloc(p, c.size + 5000);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(vnmem::agent_live_blocks.load(), blocks + 1) << c.size;
    EXPECT_EQ(vnmem::agent_live_units.load(), units + int64_t((malloc_usable_size(q) + 15) / 16)) << c.size;
    default_allocator->free(q);
    EXPECT_EQ(vnmem::agent_live_blocks.load(), blocks) << c.size;
    EXPECT_EQ(vnmem::agent_live_units.load(), units) << c.size;
  }
  // operator new goes through the same family (the volatile pointer keeps the pair from being elided).
  const int64_t blocks = vnmem::agent_live_blocks.load();
  static int *volatile kept;
  kept = new int[100];
  // Read between new and delete and compared only afterwards, so that the assertions do not run
  // while the array is live.
  const int64_t during = vnmem::agent_live_blocks.load();
  delete[] kept;
  EXPECT_EQ(during, blocks + 1);
  EXPECT_EQ(vnmem::agent_live_blocks.load(), blocks);
}

TEST(AgentEngineTest, outOfMemoryIsFatalWithoutStatistics)
{
  // 2 to the power of 62 bytes is more than a process can address, so the request fails whatever
  // memory the machine has. It is the 4611686018427387904 in the expected message.
  const auto [code, log] = run_with_log([] { default_allocator->alloc(size_t(1) << 62); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(log.find("Not enough memory to alloc 4611686018427387904 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("Mem stats"), std::string::npos) << log;
}

TEST(AgentEngineTest, linesBeforeTheLogFileAreDropped)
{
  TestTempDir dir;
  start_classic_debug_system("");
  {
    // This capture ends with its scope, before the log file is opened, so it can hold only what
    // was logged without a file.
    EngineLogCapture log;
    logdbg("before the log file");
    logerr("an error before the log file");
    EXPECT_EQ(log.text(), "");
  }
  // Declared after dir and so destroyed before it: the log is closed while its folder still
  // exists.
  ScopedLogFile file(dir / "log.txt");
  EngineLogCapture log;
  logdbg("into the file");
  EXPECT_NE(log.text().find("into the file"), std::string::npos);
  EXPECT_NE(file.text().find("into the file"), std::string::npos);
}

TEST(AgentEngineTest, logIsCopiedToStandardOutput)
{
  TestTempDir dir;
  ScopedLogFile file(dir / "log.txt");
  // Text already buffered in stdout is written out now; otherwise it would land in the redirected
  // file.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int out = open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  dup2(out, STDOUT_FILENO);
  // Descriptor 1 now refers to the same open file, so the extra descriptor is not needed.
  close(out);
  set_log_copy_to_stdout(true);
  logdbg("copied line %d", 1);
  set_log_copy_to_stdout(false);
  logdbg("not copied");
  // Flushed before the descriptor is restored, or the copied line could go to the real standard
  // output and be missing from the file.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  const std::string copied = read_file(dir / "stdout.txt");
  EXPECT_NE(copied.find("copied line 1\n"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("not copied"), std::string::npos) << copied;
  EXPECT_NE(file.text().find("copied line 1"), std::string::npos);
}

TEST(AgentEngineTest, negativeCountTakesAVariadicList)
{
  TestTempDir dir;
  ScopedLogFile file(dir / "log.txt");
  log_va("%s: statsd server: %s:%d", "statsd::connect", "127.0.0.1", 20010);
  log_va("plain %s", "text");
  // A null list with a count of -1 means no arguments, so the format is logged as it stands and
  // "%d" survives.
  debug_log(LOGLEVEL_DEBUG, "no arguments %d", nullptr, -1);
  // A line longer than the stack buffer is written whole.
  const std::string longText(20000, 'x');
  log_va("long %s end", longText.c_str());
  const std::string text = file.text();
  EXPECT_NE(text.find("statsd::connect: statsd server: 127.0.0.1:20010\n"), std::string::npos);
  EXPECT_NE(text.find("plain text\n"), std::string::npos);
  EXPECT_NE(text.find("no arguments %d\n"), std::string::npos);
  EXPECT_NE(text.find("long " + longText + " end\n"), std::string::npos);
}

TEST(AgentEngineTest, fatalMessageTakesAVariadicList)
{
  // Run in a child because the fatal error ends the process. The "agent.cpp,7:" in the expected
  // text is the file and line that fatal_va passes in.
  const auto [code, log] = run_with_log([] { fatal_va("broken %s number %d", "thing", 42); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(log.find("agent.cpp,7:\n    broken thing number 42\n"), std::string::npos) << log;
}
} // namespace
