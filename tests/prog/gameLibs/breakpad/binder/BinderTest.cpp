// The binder inside the test process: dumps on request for fatal errors, what they contain, the sender
// start and the callbacks. (Crashes that end a process are tested by the end-to-end crash tests.)
#include "gameLibs/breakpad/binder/binder.h"

#include "binderTestSupport.h"
#include "minidumpReader.h"

#include "engine2/kernel/fatalSeam.h"
#include "testPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>

using testing::ElementsAre;

namespace
{
std::vector<std::string> calls;
breakpad::CrashInfo last_after;
bool nested_dump_result = true;

void on_question(breakpad::CrashInfo &info)
{
  calls.push_back("question");
}
void on_after(breakpad::CrashInfo &info)
{
  calls.push_back("after");
  last_after = info;
}
void on_after_nested(breakpad::CrashInfo &info)
{
  calls.push_back("after");
  // A fatal error inside a callback runs on the handler thread, which cannot report to itself.
  nested_dump_result = breakpad::write_fatal_dump(info);
}

class BinderTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // The sender stand-in writes its record beside the dump folder, not in it, so that the folder
    // holds only what the binder wrote.
    dir_ = tmp_.path() + "/dumps";
    std::filesystem::create_directory(dir_);
    record_ = tmp_.path() + "/sender.rec";
    setenv("VN_DUMPSEND_RECORD", record_.c_str(), 1);
    calls.clear();
    last_after = breakpad::CrashInfo();
    product_.Version = "3.3.1.0";
    product_.ProductName = "hovlan";
    config_.dumpFolder = dir_.c_str();
    config_.sender = kDumpsendStub;
    config_.url = "https://crash.example.invalid/submit";
    config_.userAgent = "HOVLAN";
    config_.questionCallback = &on_question;
    config_.afterDumpCallback = &on_after;
  }
  void TearDown() override
  {
    breakpad::shutdown();
    unsetenv("VN_DUMPSEND_RECORD");
  }

  static breakpad::CrashInfo fatal_info()
  {
    breakpad::CrashInfo info;
    info.errorText = "C:\\src\\x.cpp,12: bad";
    info.file = "prog/x.cpp";
    info.line = 12;
    info.callStack = "Call stack (0 frames):\n";
    info.crashTime = 1529612000;
    return info;
  }

  TestTempDir tmp_;
  std::string dir_, record_;
  breakpad::ProductInfo product_;
  breakpad::BinderConfig config_;
};

TEST_F(BinderTest, fatalDumpIsWrittenSentAndReported)
{
  ASSERT_TRUE(breakpad::init(product_, config_));
  int local_marker = 0;
  ASSERT_TRUE(breakpad::write_fatal_dump(fatal_info()));

  const std::vector<std::string> dumps = files_with_suffix(dir_, ".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  // No temporary file is left beside the dump.
  namespace fs = std::filesystem;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  struct stat st;
  ASSERT_EQ(stat(dumps[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u); // memory contents are for the owner only

  // Callbacks in order, with the record of the fatal error.
  EXPECT_THAT(calls, ElementsAre("question", "after"));
  EXPECT_TRUE(last_after.dumpSucceeded);
  EXPECT_STREQ(last_after.errorText.str(), "C:\\src\\x.cpp,12: bad");
  EXPECT_TRUE(last_after.stackCaptured);
  EXPECT_EQ(last_after.type, breakpad::CrashInfo::TYPE_ERROR);

  // The sender names the dump that was written.
  const std::vector<std::string> args = wait_sender_record(record_);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], kDumpsendStub);
  const std::string id = sender_value(args, "dump_id");
  EXPECT_EQ(dumps[0], dir_ + "/" + id + ".dmp");
  EXPECT_EQ(sender_value(args, "dump_dir"), dir_);
  EXPECT_EQ(sender_value(args, "CrashTime"), "1529612000");
  EXPECT_EQ(sender_value(args, "Hang"), "0");

  // The dump: the calling thread with the stack that holds its locals, the assertion description, no
  // exception, the test program among the modules with the build id of its file.
  MinidumpReader dump(dumps[0]);
  ASSERT_TRUE(dump.valid());
  EXPECT_FALSE(dump.has(6));
  EXPECT_EQ(dump.assertionField(0), "x.cpp,12: bad");
  EXPECT_EQ(dump.assertionField(1), "prog/x.cpp");
  EXPECT_EQ(dump.assertionLine(), 12u);
  const auto threads = dump.threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].tid, uint32_t(syscall(SYS_gettid)));
  const uint64_t marker = uint64_t(uintptr_t(&local_marker));
  EXPECT_GE(marker, threads[0].stackStart);
  EXPECT_LT(marker, threads[0].stackStart + threads[0].stackSize);
  EXPECT_TRUE(dump.memoryCovers(marker));
  EXPECT_TRUE(dump.memoryCovers(threads[0].rip));

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  bool found = false;
  for (const auto &m : dump.modules())
    if (m.name == self)
    {
      found = true;
      EXPECT_EQ(m.buildId, file_build_id(self));
      EXPECT_FALSE(m.buildId.empty());
      const uint64_t code = uint64_t(uintptr_t(&fatal_info));
      EXPECT_TRUE(code >= m.base && code < m.base + m.size);
    }
  EXPECT_TRUE(found) << self;
  EXPECT_NE(dump.stream(0x47670009).find(self), std::string::npos); // the memory map
  EXPECT_NE(dump.stream(0x47670004).find("Pid:"), std::string::npos);
}

TEST_F(BinderTest, plainDumpWithoutErrorTextOrFile)
{
  ASSERT_TRUE(breakpad::init(product_, config_));
  ASSERT_TRUE(breakpad::write_fatal_dump(breakpad::CrashInfo()));
  const std::vector<std::string> dumps = files_with_suffix(dir_, ".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  MinidumpReader dump(dumps[0]);
  ASSERT_TRUE(dump.valid());
  EXPECT_FALSE(dump.has(0x47670002));
  EXPECT_EQ(dump.threads().size(), 1u);
  // A record without a crash time gets the time of the dump.
  EXPECT_NE(sender_value(wait_sender_record(record_), "CrashTime"), "0");
}

TEST_F(BinderTest, silentSkipsQuestionAndEmptySenderStartsNothing)
{
  config_.silent = true;
  config_.sender = "";
  ASSERT_TRUE(breakpad::init(product_, config_));
  ASSERT_TRUE(breakpad::write_fatal_dump(fatal_info()));
  EXPECT_THAT(calls, ElementsAre("after"));
  EXPECT_EQ(files_with_suffix(dir_, ".dmp").size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(access(record_.c_str(), F_OK), 0);
}

TEST_F(BinderTest, unwritableFolderReportsFailureToCallbacks)
{
  config_.dumpFolder = (dir_ + "/missing").c_str();
  ASSERT_TRUE(breakpad::init(product_, config_));
  EXPECT_FALSE(breakpad::write_fatal_dump(fatal_info()));
  EXPECT_THAT(calls, ElementsAre("question", "after"));
  EXPECT_FALSE(last_after.dumpSucceeded);
}

TEST_F(BinderTest, dumpRequestsOutsideAReportAreRefused)
{
  EXPECT_FALSE(breakpad::write_fatal_dump(fatal_info())); // before init
  config_.afterDumpCallback = &on_after_nested;
  ASSERT_TRUE(breakpad::init(product_, config_));
  nested_dump_result = true;
  EXPECT_TRUE(breakpad::write_fatal_dump(fatal_info()));
  EXPECT_FALSE(nested_dump_result);
  EXPECT_EQ(files_with_suffix(dir_, ".dmp").size(), 1u);
  breakpad::shutdown();
  EXPECT_FALSE(breakpad::write_fatal_dump(fatal_info()));
  // After a shutdown the binder can be set up again.
  config_.afterDumpCallback = &on_after;
  ASSERT_TRUE(breakpad::init(product_, config_));
  EXPECT_TRUE(breakpad::write_fatal_dump(fatal_info()));
}

struct AssertRecord
{
  static std::vector<std::string> &exprs()
  {
    static std::vector<std::string> v;
    return v;
  }
  static bool hook(bool, const char *file, int line, const char *func, const char *expr, const char *,
                   const TalunSafeArg *, int)
  {
    exprs().push_back(std::string(file) + ":" + std::to_string(line) + " " + func + " " + expr);
    return false;
  }
};

TEST_F(BinderTest, secondInitIsAnAssertionAndKeepsTheFirst)
{
  ASSERT_TRUE(breakpad::init(product_, config_));
  AssertRecord::exprs().clear(); // what an earlier run of the test recorded
  engine_assert_fn old = engine_assertion_hook;
  engine_assertion_hook = &AssertRecord::hook;
  breakpad::BinderConfig other;
  other.dumpFolder = "/nonexistent";
  EXPECT_FALSE(breakpad::init(product_, other));
  engine_assertion_hook = old;
  EXPECT_THAT(
      AssertRecord::exprs(),
      ElementsAre("prog\\gameLibs\\breakpad\\binder\\binder:148 breakpad::init !context && !handler"));
  EXPECT_TRUE(breakpad::write_fatal_dump(fatal_info()));
  EXPECT_EQ(files_with_suffix(dir_, ".dmp").size(), 1u);
}

TEST_F(BinderTest, configureProductReplacesOnlyGivenTexts)
{
  breakpad::ProductInfo early(breakpad::ProductInfo::NO_DEFAULTS);
  early.Version = "9.9.9.9";
  breakpad::configure_product(early); // before init: nothing happens

  product_.Comments = "first";
  ASSERT_TRUE(breakpad::init(product_, config_));
  breakpad::ProductInfo change(breakpad::ProductInfo::NO_DEFAULTS);
  change.ProductName = "tresk";
  change.ReleaseChannel = "beta";
  breakpad::configure_product(change);
  ASSERT_TRUE(breakpad::write_fatal_dump(fatal_info()));
  const std::vector<std::string> args = wait_sender_record(record_);
  EXPECT_EQ(sender_value(args, "Version"), "3.3.1.0");
  EXPECT_EQ(sender_value(args, "ProductName"), "tresk");
  EXPECT_EQ(sender_value(args, "ReleaseChannel"), "beta");
  EXPECT_EQ(sender_value(args, "Comments"), "first");
}

TEST(ProductInfoTest, defaultsAndEmptyRecord)
{
  const breakpad::ProductInfo d;
  EXPECT_STREQ(d.Version.str(), "0.0.0.0");
  EXPECT_STREQ(d.ProductName.str(), "Unknown");
  EXPECT_STREQ(d.ReleaseChannel.str(), "dev");
  EXPECT_THAT(d.BuildID.str(), testing::MatchesRegex("20[0-9][0-9][A-Z][a-z][a-z][0-9]{8}"));
  const long long started = atoll(d.StartupTime.str());
  EXPECT_LE(std::llabs(started - (long long)time(nullptr)), 5);
  EXPECT_TRUE(d.Comments.empty());
  EXPECT_TRUE(d.CommandLine.empty());

  const breakpad::ProductInfo e(breakpad::ProductInfo::NO_DEFAULTS);
  for (const String *s :
       {&e.Version, &e.ProductName, &e.BuildID, &e.StartupTime, &e.ReleaseChannel, &e.Comments})
    EXPECT_TRUE(s->empty());
}
} // namespace
