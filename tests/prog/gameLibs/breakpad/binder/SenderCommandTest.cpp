/*
 * Checks how the sender's command is built from product, configuration and crash records, and that
 * a spawned program receives its arguments unchanged. Four tests call build_sender_command and
 * compare its two results: argv, the separate arguments, and text, a one-line form with quoted
 * values whose length stays below SENDER_COMMAND_LIMIT. Three of them start from the same filled
 * Records and change what they need. The last test spawns a stub that writes its arguments to a
 * file; the path reaches it through an environment variable, so that must be set before the spawn.
 */
#include "gameLibs/breakpad/binder/internal/senderCommand.h"

#include "binderTestSupport.h"
#include "testPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>

using breakpad::detail::build_sender_command;
using breakpad::detail::SENDER_COMMAND_LIMIT;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
// Baseline input. Members not set here keep their defaults, and the expected lists rely on that:
// ReleaseChannel "dev", silent 0 and uid 0 are never assigned in the constructor.
struct Records
{
  breakpad::ProductInfo product;
  breakpad::BinderConfig config;
  breakpad::CrashInfo crash;

  Records()
  {
    product.Version = "3.3.1.0";
    product.ProductName = "hovlan";
    product.BuildID = "2018Jun21221215";
    product.StartupTime = "1529612000";
    config.sender = "/opt/vornak/dumpsend";
    config.logFile = "/home/p/.launcher_log/2018_06_21.txt";
    config.url = "https://crash.example.invalid/submit";
    config.userAgent = "HOVLAN";
    crash.crashTime = 1529612345;
  }
};

TEST(SenderCommandTest, launcherCrashPairsInOrder)
{
  Records r;
  const auto cmd = build_sender_command(r.product, r.config, r.crash, "c0ffee", "/home/p/.launcher_log");
  EXPECT_THAT(cmd.argv,
              ElementsAre("/opt/vornak/dumpsend", "--Version", "3.3.1.0", "--ProductName", "hovlan",
                          "--BuildID", "2018Jun21221215", "--StartupTime", "1529612000", "--ReleaseChannel",
                          "dev", "--Hang", "0", "--CrashTime", "1529612345", "--log",
                          "/home/p/.launcher_log/2018_06_21.txt", "--url",
                          "https://crash.example.invalid/submit", "--useragent", "HOVLAN", "--silent", "0",
                          "--uid", "0", "--dump_id", "c0ffee", "--dump_dir", "/home/p/.launcher_log"));
  // The first 50 characters reach into the second key, enough to show that text puts quotes around
  // a value while argv holds it bare.
  EXPECT_EQ(cmd.text.substr(0, 50), "/opt/vornak/dumpsend --Version \"3.3.1.0\" --Product");
}

TEST(SenderCommandTest, everyItemWithOverridesExtraFilesAndArguments)
{
  Records r;
  r.product.Comments = "note";
  r.product.CommandLine.push_back(String("/opt/vornak/hovlan"));
  r.product.CommandLine.push_back(String("-background"));
  // The space and the inner quotes would split or change this argument if anything parsed the
  // command again on its way.
  r.product.CommandLine.push_back(String("two words \"quoted\""));
  r.config.silent = true;
  r.config.statsHost = "stats.example.invalid";
  r.config.systemId = "machine-1";
  // The largest 64-bit unsigned value; a signed or narrower conversion would print something else.
  r.config.uid = 18446744073709551615ull;
  r.config.crashType = "default";
  r.config.extraFiles.push_back(String("/a.blk"));
  // An empty path between two real ones: it must vanish together with its key, which is why the
  // expected keys hold "file" twice and not three times.
  r.config.extraFiles.push_back(String(""));
  r.config.extraFiles.push_back(String("/b.txt"));
  r.crash.type = breakpad::CrashInfo::TYPE_HANG;
  // Both records carry a crash type and a product name here; the values of the crash record must
  // win, and each key must still appear once.
  r.crash.crashType = "freeze";
  r.crash.productName = "hovlan-beta";

  const auto cmd = build_sender_command(r.product, r.config, r.crash, "id", "/d");
  EXPECT_EQ(
      sender_keys(cmd.argv),
      (std::vector<std::string>{"Version",   "ProductName", "BuildID",   "StartupTime", "ReleaseChannel",
                                "Comments",  "Hang",        "CrashTime", "log",         "url",
                                "useragent", "silent",      "statshost", "systemid",    "uid",
                                "crashtype", "dump_id",     "dump_dir",  "file",        "file"}));
  EXPECT_EQ(sender_value(cmd.argv, "ProductName"), "hovlan-beta");
  EXPECT_EQ(sender_value(cmd.argv, "crashtype"), "freeze");
  EXPECT_EQ(sender_value(cmd.argv, "Hang"), "1");
  EXPECT_EQ(sender_value(cmd.argv, "silent"), "1");
  EXPECT_EQ(sender_value(cmd.argv, "uid"), "18446744073709551615");
  // Values travel as separate arguments, exactly as given: no quoting for a shell or a parser.
  const std::vector<std::string> tail(cmd.argv.end() - 8, cmd.argv.end());
  EXPECT_THAT(tail, ElementsAre("--file", "/a.blk", "--file", "/b.txt", "--", "/opt/vornak/hovlan",
                                "-background", "two words \"quoted\""));
  EXPECT_NE(cmd.text.find(" -- \"/opt/vornak/hovlan\" \"-background\""), std::string::npos);
}

TEST(SenderCommandTest, emptyRecordsKeepOnlyTheAlwaysPresentPairs)
{
  // NO_DEFAULTS also removes the release channel, which a default-constructed ProductInfo would
  // supply.
  const breakpad::ProductInfo product(breakpad::ProductInfo::NO_DEFAULTS);
  const breakpad::BinderConfig config;
  const breakpad::CrashInfo crash;
  const auto cmd = build_sender_command(product, config, crash, "id", "");
  // An empty sender still occupies argv[0], so the pairs keep starting at index 1. An empty dump
  // folder is sent as an empty value, whereas optional items without a value disappear with their
  // keys.
  EXPECT_THAT(cmd.argv, ElementsAre("", "--Hang", "0", "--CrashTime", "0", "--silent", "0", "--uid", "0",
                                    "--dump_id", "id", "--dump_dir", ""));
}

TEST(SenderCommandTest, pairsThatPassTheLimitAreLeftOutWithAllAfterThem)
{
  Records r;
  r.config.extraFiles.push_back(String("/late.txt"));
  // The length without a Comments pair. Dump id and folder must be the same in the later calls, or
  // the computed room would be off.
  const int base = int(build_sender_command(r.product, r.config, r.crash, "id", "/d").text.size());
  // What is left for the comment itself once its key, spaces and quotes (14 characters) are
  // counted: base + 14 + room is exactly SENDER_COMMAND_LIMIT - 1, the longest text allowed.
  const int room = SENDER_COMMAND_LIMIT - 1 - base - int(std::string(" --Comments \"\"").size());

  // Exactly full: everything is there.
  r.product.Comments = std::string(size_t(room), 'c').c_str();
  auto cmd = build_sender_command(r.product, r.config, r.crash, "id", "/d");
  EXPECT_EQ(int(cmd.text.size()), SENDER_COMMAND_LIMIT - 1);
  EXPECT_EQ(sender_value(cmd.argv, "Comments").size(), size_t(room));
  EXPECT_EQ(sender_value(cmd.argv, "file"), "/late.txt");

  // One more character: the last pair no longer fits and is dropped whole; a shorter pair after it,
  // which would fit, is not added either, so no item is sent out of order.
  r.product.Comments = std::string(size_t(room + 1), 'c').c_str();
  // Dropping the /late.txt pair frees 19 characters, so the text ends at SENDER_COMMAND_LIMIT -
  // 19. The /x pair needs 12 and would fit, so its absence proves that adding stops at the first
  // pair that is too long.
  r.config.extraFiles.push_back(String("/x"));
  cmd = build_sender_command(r.product, r.config, r.crash, "id", "/d");
  EXPECT_LE(int(cmd.text.size()), SENDER_COMMAND_LIMIT - 1);
  EXPECT_EQ(sender_value(cmd.argv, "Comments").size(), size_t(room + 1));
  EXPECT_EQ(sender_value(cmd.argv, "dump_dir"), "/d");
  EXPECT_EQ(sender_value(cmd.argv, "file"), "<missing>");
  EXPECT_EQ(cmd.argv.back(), "/d");
  EXPECT_EQ(cmd.text.find("/x"), std::string::npos);
}

TEST(SenderCommandTest, spawnRunsTheProgramWithTheArgumentVector)
{
  TestTempDir tmp;
  const std::string record = tmp / "rec";
  setenv("VN_DUMPSEND_RECORD", record.c_str(), 1);
  int err = 0;
  // A shell would expand or split these values. The stub records argv[0] as well, so the record
  // can be compared with the whole vector.
  const std::vector<std::string> argv = {kDumpsendStub, "--url", "http://x/$(id);`id`", "--file", "a b"};
  const pid_t pid = breakpad::detail::spawn_program(argv, &err);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(testWaitChild(pid), 0);
  EXPECT_THAT(wait_sender_record(record), ElementsAreArray(argv));

  // A program that cannot be started is reported to the caller itself, by -1 and the error code,
  // and not through a child's exit status.
  EXPECT_EQ(breakpad::detail::spawn_program({tmp / "no-such-sender"}, &err), -1);
  EXPECT_EQ(err, ENOENT);
  unsetenv("VN_DUMPSEND_RECORD");
}
} // namespace
