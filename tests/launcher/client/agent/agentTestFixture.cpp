/*
 * Builds the world an agent test runs in: a scripted session, game folders with a launcher script
 * and target files, and a process that scans can find. The session is handed over through
 * pending_session: newSession puts it there and the factory gives it to the agent, which then owns
 * it. One that was not taken is released by the next newSession or by the destructor.
 */
#include "agentTestFixture.h"

#include "agent/agentMetric.h"

#include "engine2/ioSys/dataBlock.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/tsdProcess.h"

#include "support/testWait.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace
{
// The session the next startChecks takes.
ScriptedSession *pending_session = nullptr;

// Clearing the pointer passes on the ownership, so the fixture does not release a session the
// agent holds. A second call without newSession in between returns null.
ITessor2Session *take_pending_session()
{
  ITessor2Session *s = pending_session;
  pending_session = nullptr;
  return s;
}

// The launcher stand-in: records its folder, arguments, the variables a start must not pass on and
// whether it leads a session of its own, then ends.
constexpr char kLauncherScript[] = R"sh(#!/bin/sh
out="$(dirname "$0")/launcher.record"
{
  pwd
  printf '%s\n' "$0" "$@"
  env | grep -E '^(DMM_|XDG_ACTIVATION_TOKEN=|DESKTOP_STARTUP_ID=)' | sort
  [ "$(cut -d' ' -f6 /proc/$$/stat)" = "$$" ] && echo "session leader"
} > "$out.tmp"
mv "$out.tmp" "$out"
)sh";

std::string read_text(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A class whose object is only ever compared with null.
class Marker final : public ITessor2String
{
public:
  void release() override { ADD_FAILURE() << "the CheckVersion marker was released"; }
  size_t length() const override { return 0; }
  const char *text() const override { return ""; }
};
} // namespace

ITessor2String *ScriptedSession::marker()
{
  // A function's static is initialised once even when several worker threads ask for it together,
  // so each of them gets the same address to compare.
  static Marker m;
  return &m;
}

AgentAppFixture::AgentAppFixture()
{
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  newSession();
  agent_set_session_factory(&take_pending_session);
  // Members are initialised before this body runs, so XDG_DATA_HOME and XDG_CONFIG_HOME already
  // point into the test's folder.
  tsDeploymentReload();
  agent_reset_metrics();
}

ScriptedSession &AgentAppFixture::newSession()
{
  // This ends the life of a session nobody took, so references to it from an earlier session()
  // call must not be used afterwards.
  if (pending_session) pending_session->release();
  session_ = new ScriptedSession;
  pending_session = session_;
  return *session_;
}

AgentAppFixture::~AgentAppFixture()
{
  agent_set_session_factory(nullptr);
  if (pending_session) pending_session->release(); // no app took it
  pending_session = nullptr;
}

std::string AgentAppFixture::targetsFolder() const
{
  return dir_ / "data/Vornak/VnAgent/targets";
}

std::string AgentAppFixture::targetFile(const std::string &folder) const
{
  return targetsFolder() + "/" + tsAgentTargetFileName(folder);
}

std::string AgentAppFixture::addGame(const std::string &name, const std::string &project, const std::string &tag,
                                     const std::string &params, bool manifest)
{
  const std::string folder = dir_ / ("games/" + name);
  EXPECT_TRUE(tsCreateFolderTree(folder));
  EXPECT_TRUE(tsWriteTextFile(launcher(folder), kLauncherScript));
  // The script is written as a plain text file and needs the execute bit before it can be started.
  chmod(launcher(folder).c_str(), 0755);
  if (manifest)
  {
    EXPECT_TRUE(tsWriteTextFile(tsTspPath(folder, project), "manifest"));
  }
  std::string text;
  EXPECT_TRUE(tsAgentTargetText(folder, project, launcher(folder), tag, params, text));
  EXPECT_TRUE(tsCreateFolderTree(targetsFolder()));
  // The file name is derived from the game folder, so adding the same name again addresses the
  // same target file.
  EXPECT_TRUE(tsWriteTextFile(targetFile(folder), text));
  return folder;
}

std::string AgentAppFixture::launcherRecord(const std::string &folder)
{
  return read_text(folder + "/launcher.record");
}

bool AgentAppFixture::waitLauncherRecord(const std::string &folder)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestWaitMs);
  // The script writes to "launcher.record.tmp" and renames it at the end, so a record that exists
  // is complete.
  while (!tsPathExists(folder + "/launcher.record"))
  {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void AgentAppFixture::runSleeper(TestChildProcess &child, const std::string &path)
{
  // A failed ASSERT leaves only this function; the calling test carries on unless it checks for
  // the failure.
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(path)));
  // The copy gives the process an image at the wanted path, which a scan for that path can match.
  ASSERT_TRUE(tsCopyFile("/bin/sleep", path, false));
  ASSERT_TRUE(child.start({path, "60"}, dir_ / "sleeper.log"));
  // Until the child has started the copy, it still runs the test's own image.
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return tsdFindRunningProcess(path) == child.pid(); }));
}
