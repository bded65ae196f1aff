/*
 * Checks that autorun entries are written, deleted and logged as desktop files in the autostart
 * folder under XDG_CONFIG_HOME. The fixture points that variable into a temporary folder, so the
 * tests don't touch the user's real entries. Quoting is checked twice, against literal text and by
 * running desktop-file-validate. Timing is steered through hooks that replace the clock or hold
 * the worker, which lets the timeout test destroy a request while its work is still pending.
 */
#include "tessor2/base/tsAutorun.h"

#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "tessor2/base/internal/tsAutorunHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <semaphore>

namespace
{
// Points XDG_CONFIG_HOME at a temporary folder for the test's life.
class AutorunTest : public ::testing::Test
{
protected:
  // The old value is copied because the pointer from getenv may not outlive the setenv that
  // follows. The config folder is only named here, not created, so writing an entry has to create
  // the folders it needs.
  void SetUp() override
  {
    const char *old = ::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setConfigHome(dir.path() + "/config");
  }
  void TearDown() override
  {
    // Hooks are global and set by single tests, so they are cleared here before the next test
    // runs.
    ts_internal::set_autorun_hooks(nullptr);
    if (hadOld_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  void setConfigHome(const std::string &path) { ::setenv("XDG_CONFIG_HOME", path.c_str(), 1); }
  std::string entry(const char *name) const { return dir.path() + "/config/autostart/" + name + ".desktop"; }

  TestTempDir dir;
  // Tells an unset variable from an empty one, since TearDown must unset the first and restore the
  // second.
  bool hadOld_ = false;
  std::string old_;
};

// Exit code of desktop-file-validate on the file, with its output; -1 when it could not run.
int validate(const TestTempDir &dir, const std::string &path, std::string &output)
{
  // An earlier log is removed first, so its text can't be mistaken for the output of this run.
  const std::string log = dir / "validate.log";
  ::unlink(log.c_str());
  const int rc = testRunProgram({"desktop-file-validate", path}, log);
  output = tstest::readFile(log);
  return rc;
}

// True for "<prefix> for <digits>.<three digits> seconds".
bool isElapsedLine(const std::string &line, const std::string &prefix)
{
  const std::string head = prefix + " for ", tail = " seconds";
  // The 5 is the shortest number allowed, one digit, a dot and three digits, as in 0.000. The
  // check also keeps the subtraction below from wrapping.
  if (line.size() < head.size() + 5 + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  const size_t dot = number.find('.');
  // The dot and three digits make 4 characters from the dot to the end: for 1.005 the size is 5
  // and the dot is at 1. A second dot is caught by the digit loop.
  if (dot == std::string::npos || dot == 0 || number.size() - dot != 4) return false;
  for (size_t i = 0; i < number.size(); i++)
    if (i != dot && !isdigit(static_cast<unsigned char>(number[i]))) return false;
  return true;
}

// Cuts the value out of the Exec line of a built entry, or answers "<refused>" if no entry could
// be built.
std::string execLine(const std::string &command)
{
  std::string text;
  if (!ts_internal::build_desktop_entry("n", command, text)) return "<refused>";
  // The match starts with the newline before Exec and is 6 characters long. The value therefore
  // begins at at + 6, and the search for its end starts one past that newline.
  const size_t at = text.find("\nExec=");
  return text.substr(at + 6, text.find('\n', at + 1) - at - 6);
}
} // namespace

TEST_F(AutorunTest, writtenEntryIsAValidDesktopFile)
{
  TsLogCapture log;
  // A percent sign starts a field code in an Exec line, so a literal one has to be doubled in the
  // file.
  ASSERT_TRUE(tsSetAutorun(u"vnagent", u"\"/opt/Vornak Games/vnagent\" -autorun 100%", 5000));
  const std::string path = entry("vnagent");
  EXPECT_EQ(tstest::readFile(path), "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=vnagent\n"
                                    "Exec=\"/opt/Vornak Games/vnagent\" -autorun 100%%\n"
                                    "Terminal=false\n");
  std::string output;
  EXPECT_EQ(validate(dir, path, output), 0) << output;
  // The validator can print warnings and still exit with 0, so its output must be empty too.
  EXPECT_TRUE(output.empty()) << output;
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_TRUE(isElapsedLine(log.calls()[0], "Written autorun \"vnagent\"")) << log.calls()[0];
}

TEST_F(AutorunTest, execArgumentsAreQuotedAndEscaped)
{
  // Two layers of escaping apply. An argument with special characters is put in quotes with a
  // backslash before each quote, dollar, backquote or backslash; then every backslash is doubled,
  // because the file's string values have escapes of their own. So $HOME becomes "\$HOME" and then
  // "\\$HOME", and the one backslash in a\b ends up as four. Blanks between arguments shrink to
  // one. An empty program or a line break is refused, since neither can be written as a valid
  // entry.
  struct Case
  {
    const char *command;
    const char *exec; // as it stands in the file
  } cases[] = {
      {"/usr/bin/prog", "/usr/bin/prog"},
      {"  /usr/bin/prog   -a  b ", "/usr/bin/prog -a b"},
      {"\"/a b/prog\" \"\"", "\"/a b/prog\" \"\""},
      {"/p \"say \\\"hi\\\"\"", "/p \"say \\\\\"hi\\\\\"\""},
      {"/p $HOME `x` a\\b", "/p \"\\\\$HOME\" \"\\\\`x\\\\`\" \"a\\\\\\\\b\""},
      {"/p 50% ~ a;b", "/p 50%% \"~\" \"a;b\""},
      {"/p 'q'", "/p \"'q'\""},
      {"", "<refused>"},
      {"\"\"", "<refused>"},
      {"/p a\nb", "<refused>"},
  };
  for (const Case &c : cases) EXPECT_EQ(execLine(c.command), c.exec) << c.command;

  // Every accepted form passes the validator.
  for (const Case &c : cases)
  {
    std::string text;
    if (!ts_internal::build_desktop_entry("Quoting test", c.command, text)) continue;
    tstest::writeFile(dir / "q.desktop", text);
    std::string output;
    EXPECT_EQ(validate(dir, dir / "q.desktop", output), 0) << c.command << "\n" << output;
  }
}

TEST_F(AutorunTest, deleteRemovesEntryAndMissingEntryCountsAsDeleted)
{
  ASSERT_TRUE(tsSetAutorun(u"agent", u"/bin/true", 5000));
  ASSERT_TRUE(tstest::exists(entry("agent")));
  TsLogCapture log;
  EXPECT_TRUE(tsDeleteAutorun(u"agent", 5000));
  EXPECT_FALSE(tstest::exists(entry("agent")));
  // The entry is already gone, and the wanted state is reached, so this counts as success and is
  // logged like the first delete.
  EXPECT_TRUE(tsDeleteAutorun(u"agent", 5000));
  // No autostart folder at all.
  setConfigHome(dir / "nothing-here");
  EXPECT_TRUE(tsDeleteAutorun(u"agent", 5000));
  ASSERT_EQ(log.calls().size(), 3u);
  for (const std::string &line : log.calls())
    EXPECT_TRUE(isElapsedLine(line, "Deleted autorun \"agent\"")) << line;
}

TEST_F(AutorunTest, elapsedTimeIsLoggedWithMilliseconds)
{
  // Static, so the hook can use it without a capture. It is set again on the next line because a
  // static initializer would run only once if the test were repeated.
  static uint64_t now;
  now = 5000;
  ts_internal::AutorunHooks hooks;
  // Each call returns the current value and then moves the clock on by 1005 ms. The expected 1.005
  // seconds holds only while the code reads the clock twice; a third reading in between would make
  // it 2.010.
  hooks.nowMs = [] { return (now += 1005) - 1005; }; // 5000, then 6005
  ts_internal::set_autorun_hooks(&hooks);
  TsLogCapture log;
  ASSERT_TRUE(tsSetAutorun(u"slow", u"/bin/true", 5000));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Written autorun \"slow\" for 1.005 seconds"});
}

TEST_F(AutorunTest, failuresAreLoggedByStep)
{
  const std::string folder = dir / "config/autostart";
  // A folder with content stands where the entry file should be, so it can be neither overwritten
  // as a file nor removed like one.
  std::filesystem::create_directories(folder + "/dirEntry.desktop/inside");
  // A plain file used as a parent folder makes the path below it impossible to create or open.
  tstest::writeFile(dir / "plainFile", "x");
  // An empty command asks for deletion, which is why those rows expect the open and delete
  // messages. The rows give error 3 when the autostart folder can't be reached, 5 when the entry's
  // place is taken by a folder, and 87 when the name or command itself is refused. The logged path
  // is the folder and the value name, without the .desktop ending.
  struct Case
  {
    std::string configHome;
    const char16_t *name;
    const char16_t *command;
    std::string line;
  } cases[] = {
      {dir / "plainFile/cfg", u"a", u"/bin/true",
       "Couldn't create key \"" + (dir / "plainFile/cfg/autostart") + "\", error 3"},
      {dir / "config", u"dirEntry", u"/bin/true", "Couldn't write \"" + folder + "/dirEntry\", error 5"},
      {dir / "plainFile", u"a", u"", "Couldn't open key \"" + (dir / "plainFile/autostart") + "\", error 3"},
      {dir / "config", u"dirEntry", u"", "Couldn't delete \"" + folder + "/dirEntry\", error 5"},
      {dir / "config", u"../escape", u"/bin/true", "Couldn't write \"" + folder + "/../escape\", error 87"},
      {dir / "config", u"..", u"", "Couldn't delete \"" + folder + "/..\", error 87"},
      {dir / "config", u"", u"/bin/true", "Couldn't write \"" + folder + "/\", error 87"},
      {dir / "config", u"bad", u"/p\x01", "Couldn't write \"" + folder + "/bad\", error 87"},
  };
  for (const Case &c : cases)
  {
    setConfigHome(c.configHome);
    TsLogCapture log;
    // The request is run directly instead of through tsSetAutorun, so that done and result can be
    // examined afterwards.
    TsAutorunRequest request;
    request.valueName = c.name;
    request.command = c.command;
    EXPECT_FALSE(tsRunAutorunRequest(request, 5000)) << c.line;
    // A failure still counts as finished work, so done is set; only a timeout leaves it clear.
    EXPECT_TRUE(request.done.isSet());
    EXPECT_NE(request.result, TS_AUTORUN_DONE);
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line});
  }
  // Where "../escape" would have landed, one level above the autostart folder, had the name been
  // joined to the path unchecked.
  EXPECT_FALSE(tstest::exists(dir / "config/escape.desktop"));
}

namespace
{
// The test releases the first to let the held worker go on, and the worker releases the second
// when it has finished. Both are at namespace scope so the hooks need no capture.
std::binary_semaphore gRelease{0};
std::binary_semaphore gWorkerDone{0};
} // namespace

TEST_F(AutorunTest, timedOutWorkerIsAbandonedAndItsResultNeverReported)
{
  ts_internal::AutorunHooks hooks;
  // The wait has a limit, so a test that stops early doesn't leave the worker blocked forever.
  hooks.beforeWork = [] { (void)gRelease.try_acquire_for(std::chrono::milliseconds(kTestWaitMs)); };
  hooks.afterWork = [] { gWorkerDone.release(); };
  ts_internal::set_autorun_hooks(&hooks);
  TsLogCapture log;
  {
    // The request goes away when the caller returns; the worker must not touch it afterwards.
    auto request = std::make_unique<TsAutorunRequest>();
    request->valueName = u"late";
    request->command = u"/bin/true";
    // The worker is still held by beforeWork, so the 100 ms run out. The message gives the limit
    // in whole seconds, which makes it 0.
    EXPECT_FALSE(tsRunAutorunRequest(*request, 100));
    EXPECT_FALSE(request->done.isSet());
  }
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't write autorun key \"late\" during 0 seconds"});
  // Released only after the request has been destroyed, so all the worker's remaining steps run
  // without it and must rely on data of their own.
  gRelease.release();
  // This also keeps the local hooks alive until the worker has reached its last one.
  ASSERT_TRUE(gWorkerDone.try_acquire_for(std::chrono::milliseconds(kTestWaitMs)));
  // The worker did its work late, but nobody hears of it.
  EXPECT_TRUE(tstest::exists(entry("late")));
  // Still the timeout line alone: the late success must not be logged after the caller was told of
  // a failure.
  EXPECT_EQ(log.calls().size(), 1u);
}
