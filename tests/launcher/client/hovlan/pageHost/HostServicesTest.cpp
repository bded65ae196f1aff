/*
 * Checks two services that link the launcher with its self-updater: starting the updater as a
 * child process, and telling the page when one of its marker files appears. For the first, the
 * fixture puts a shell script in the launcher's place for the updater, and the tests read what the
 * script wrote down once it has ended. For the second, a file event arrives through GLib's default
 * main context, the watcher queues the page function on the host, and runPending() runs it. A test
 * that waits for a marker therefore has to turn both the main context and the host.
 */
#include "hovlan/pageHost/HeadlessPageHost.h"
#include "hovlan/pageHost/internal/hostServices.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/scriptValuePrint.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
ScriptValue args(std::initializer_list<const char *> items)
{
  ScriptValue a = ScriptValue::makeArray();
  for (const char *i : items) a.push(ScriptValue::string(i));
  return a;
}

// Runs the default main context until done() or a time limit.
bool iterate_until(const std::function<bool()> &done, int ms = 10000)
{
  // The monotonic clock counts microseconds, so the default of 10000 ms becomes 10,000,000, ten
  // seconds. Setting the system time doesn't shift the limit.
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (!done() && g_get_monotonic_time() < end)
  {
    // FALSE keeps the iteration from blocking when no event is ready, so done() and the time limit
    // are looked at again about every two milliseconds.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  // Asked once more, so that a condition met by the last iteration counts even if the time has
  // just run out.
  return done();
}

class SelfUpdaterTest : public ::testing::Test
{
protected:
  // The script writes record.tmp and renames it at the end, so a file called record is complete as
  // soon as it exists. The form ${NAME-unset} prints "unset" only for a missing variable; an empty
  // one prints as empty.
  void SetUp() override
  {
    // The stand-in records its arguments (one per line), its parent, its folder and the DMM variables.
    std::ofstream(dir_.file("tresk")) << "#!/bin/sh\n"
                                         "{ printf '%s\\n' \"$#\" \"$@\"; grep '^PPid:' /proc/$$/status; pwd;"
                                         " echo \"${DMM_USER_ID-unset} ${DMM_TOKEN-unset}\"; } > record.tmp\n"
                                         "mv record.tmp record\n";
    // The temporary stream above is closed at the end of its statement, so the script is fully
    // written before it becomes executable.
    chmod(dir_.file("tresk").c_str(), 0755);
  }

  // The record of the stand-in's run, once it has ended.
  std::string record(pid_t pid)
  {
    // Reading before the child has ended could find no record yet. A pid still at -1 means no
    // child was reported, so there is nothing to wait for.
    if (pid > 0) testWaitChild(pid);
    return test_files::read_file(dir_.file("record"));
  }

  TestTempDir dir_;
};
} // namespace

TEST_F(SelfUpdaterTest, startsTheSelfUpdaterBesideTheLauncherAsAChild)
{
  // The credentials reach the updater through this environment, not through its arguments. PATH
  // lets the script find grep and mv.
  EnvironmentProvider env = [] {
    return std::vector<std::string>{"PATH=/usr/bin:/bin", "DMM_USER_ID=42", "DMM_TOKEN=one time"};
  };
  pid_t pid = -1;
  EngineLogCapture log;
  ASSERT_TRUE(
      start_self_updater(dir_.path(), args({"-appid", "hovlan", "two words", "", "-background"}), env, &pid));
  // The record starts with the argument count, 5. "two words" stays one argument and the empty one
  // keeps its own blank line, so no shell has split them. PPid equal to this process's id shows a
  // direct child, and the folder is the launcher's.
  EXPECT_EQ(record(pid), "5\n-appid\nhovlan\ntwo words\n\n-background\nPPid:\t" + std::to_string(getpid()) +
                             "\n" + dir_.path() + "\n42 one time\n");
  // The log joins the arguments with single blanks and no quotes, so the empty fourth one shows as
  // two blanks in a row.
  EXPECT_TRUE(log.contains("Starting the self-updater: \"" + dir_.file("tresk") +
                           "\" -appid hovlan two words  -background"));
}

TEST_F(SelfUpdaterTest, argumentsThatAreNotTextTakeTheirTextForm)
{
  ScriptValue a = ScriptValue::makeArray();
  a.push(ScriptValue(3));
  a.push(ScriptValue(true));
  a.push(ScriptValue());
  pid_t pid = -1;
  ASSERT_TRUE(start_self_updater(dir_.path(), a, {}, &pid));
  // The first 19 characters are the count 3 and the three arguments, each with its line end: 2 + 2
  // + 5 + 10. The rest, which holds the parent's id and the folder, is left out.
  EXPECT_EQ(record(pid).substr(0, 19), "3\n3\ntrue\nundefined\n");
}

TEST_F(SelfUpdaterTest, credentialArgumentsAndOtherRequestsAreRefused)
{
  // The refusal names the argument by its position, counted from 1, and never by its text, so the
  // log can't leak the credential. In the first row the token is the third item, hence "argument
  // 3".
  struct Case
  {
    ScriptValue args;
    const char *line;
  } cases[] = {
      {args({"-appid", "x", "/onetime_token=SECRET-TOKEN"}),
       "Refused to start the self-updater: argument 3 carries a DMM credential"},
      {args({"/viewer_id=SECRET-ID"}),
       "Refused to start the self-updater: argument 1 carries a DMM credential"},
      {args({"-viewer_id=SECRET-ID"}),
       "Refused to start the self-updater: argument 1 carries a DMM credential"},
      {ScriptValue::string("-appid"), "Couldn't start the self-updater: the arguments are not an array"},
  };
  for (const Case &c : cases)
  {
    // A new capture for each row, so a line logged for an earlier row can't satisfy this one.
    EngineLogCapture log;
    EXPECT_FALSE(start_self_updater(dir_.path(), c.args, {}));
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    EXPECT_FALSE(log.contains("SECRET"));
  }
  // Only the self-updater beside the launcher runs.
  TestTempDir empty;
  EngineLogCapture log;
  EXPECT_FALSE(start_self_updater(empty.path(), args({"-appid"}), {}));
  EXPECT_TRUE(log.contains("Couldn't start the self-updater " + empty.file("tresk") + ", error 2"));
  // No start was reported, so there is no child to wait for. The pause gives one started by
  // mistake time to write its record before the check that there is none.
  usleep(200 * 1000);
  EXPECT_NE(access(dir_.file("record").c_str(), F_OK), 0);
}

TEST(MarkerWatcherTest, theMarkersOfTheSelfUpdaterCallThePage)
{
  TestTempDir dir;
  HeadlessPageHost host;
  std::vector<std::string> calls;
  // Declared after the host it queues calls on, so it is destroyed first.
  MarkerWatcher watcher(dir.path(), host);
  ScriptValue onRestart =
      host.makeFunction([&](const ScriptArgs &a) { calls.push_back("restart " + a[0].toString()); });
  ScriptValue onFailed =
      host.makeFunction([&](const ScriptArgs &a) { calls.push_back("failed " + a[0].toString()); });
  // Already there: the page hears of it at once.
  std::ofstream(dir.file("pravel.failed")).close();
  // No file event is needed for this one: runPending() alone delivers the call, without turning
  // the main context. The restart marker doesn't exist yet, so its function stays silent.
  ASSERT_TRUE(watcher.watch("pravel.failed", onFailed));
  ASSERT_TRUE(watcher.watch("launcher_restart.rq", onRestart));
  host.runPending();
  EXPECT_EQ(calls, std::vector<std::string>{"failed pravel.failed"});

  // Written beside and renamed, as the self-updater does it.
  calls.clear();
  std::ofstream(dir.file("launcher_restart.rq.tmp")).close();
  ASSERT_EQ(rename(dir.file("launcher_restart.rq.tmp").c_str(), dir.file("launcher_restart.rq").c_str()), 0);
  EXPECT_TRUE(iterate_until(
      [&]
      {
        // The loop's main context iteration brings the file event, and this runs the page call
        // that the watcher queued for it.
        host.runPending();
        return !calls.empty();
      }));
  // Exactly one call: creating the .tmp file beside the marker must not count.
  EXPECT_EQ(calls, std::vector<std::string>{"restart launcher_restart.rq"});

  // Removing it is the launcher's answer; the second removal finds nothing.
  EXPECT_TRUE(watcher.remove("launcher_restart.rq"));
  EXPECT_FALSE(watcher.remove("launcher_restart.rq"));
  EXPECT_NE(access(dir.file("launcher_restart.rq").c_str(), F_OK), 0);

  // Created directly, after the removal.
  calls.clear();
  std::ofstream(dir.file("launcher_restart.rq")).close();
  EXPECT_TRUE(iterate_until(
      [&]
      {
        host.runPending();
        return !calls.empty();
      }));
  // The watch outlives the removal of its file. Only the first call is compared, so a further one
  // for the same creation would not fail the test.
  EXPECT_EQ(calls.front(), "restart launcher_restart.rq");
}

TEST(MarkerWatcherTest, onlyTheTwoMarkersAndFunctionsAreTaken)
{
  TestTempDir dir;
  HeadlessPageHost host;
  MarkerWatcher watcher(dir.path(), host);
  ScriptValue fn = host.makeFunction([](const ScriptArgs &) {});
  std::ofstream(dir.file("settings.blk")).close();
  // The name has to match a marker exactly. An existing file of another name, an empty name, a
  // path out of the folder and another letter case are refused by both watch() and remove().
  for (const char *name : {"settings.blk", "", "../launcher_restart.rq", "Launcher_restart.rq"})
  {
    EXPECT_FALSE(watcher.watch(name, fn)) << name;
    EXPECT_FALSE(watcher.remove(name)) << name;
  }
  // The refused remove() must have left the file alone.
  EXPECT_EQ(access(dir.file("settings.blk").c_str(), F_OK), 0);
  EXPECT_FALSE(watcher.watch("pravel.failed", ScriptValue::string("not a function")));
  // A new function of a marker replaces the old one, which the page may drop.
  ScriptValue second = host.makeFunction([](const ScriptArgs &) {});
  EXPECT_TRUE(watcher.watch("pravel.failed", fn));
  EXPECT_TRUE(watcher.watch("pravel.failed", second));
  host.runPending();
  // Two functions were made. Replacing fn by second releases fn on the host, which leaves one.
  EXPECT_EQ(host.liveFunctions(), 1u);
}
