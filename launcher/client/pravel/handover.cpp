/*
 * Starts programs and keeps the launcher's process handle in the shared program state, where the
 * wait finds it later. Both kinds of start build their arguments and credentials, then go through
 * execute, which spawns the child and stores its pidfd. The wait uses the stored handle, or else
 * identifies the parent process as the launcher first. Empty marker files in the launcher folder
 * are the second channel: their presence alone is the message.
 */
#include "pravel/handover.h"

#include "pravel/commandLine.h"
#include "pravel/programState.h"

#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

namespace pravel
{
namespace
{
// The lengths 12 and 10 include the '=', so a variable such as DMM_TOKEN_OLD is not taken for one
// of the pair.
bool is_dmm_variable(const char *entry)
{
  return strncmp(entry, "DMM_USER_ID=", 12) == 0 || strncmp(entry, "DMM_TOKEN=", 10) == 0;
}

// The command line as it would be typed, for the log.
std::string command_for_log(const std::string &path, const std::vector<std::string> &args)
{
  std::string s = "\"" + path + "\"";
  if (!args.empty()) s += " " + tokens_for_log(args);
  return s;
}

// Returns 0 or an error number. argv and envp only point into path, args, extra and environ, so
// these must stay unchanged until the spawn call returns.
int spawn(const std::string &path, const std::vector<std::string> &args, const std::vector<EnvVar> &env,
          pid_t &pid)
{
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> extra;
  for (const EnvVar &v : env) extra.push_back(v.name + "=" + v.value);
  std::vector<char *> envp;
  // The inherited pair is dropped even when env brings none, so a child gets credentials only if
  // its caller passes them.
  for (char **e = environ; e && *e; e++)
    if (!is_dmm_variable(*e)) envp.push_back(*e);
  // Pointers are taken only once extra is complete: a push_back that grows the vector moves its
  // strings and would leave earlier pointers dangling.
  for (std::string &e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);

  return os_spawn_process(path.c_str(), argv.data(), envp.data(), tsSysPathGetParent(path).c_str(), false,
                          pid);
}

bool create_marker(const char *name)
{
  const std::string path = launcher_file(name);
  if (tsWriteTextFile(path, "")) return true;
  tsLog("Failed to create file: %s", path.c_str());
  return false;
}
} // namespace

std::string launcher_file(const char *name)
{
  return tsSysPathJoin(state().launcherFolder, name);
}

bool execute(const std::string &path, const std::vector<std::string> &args, const std::vector<EnvVar> &env)
{
  if (path.empty())
  {
    tsLog("pravel::execute: no path provided");
    return false;
  }
  const std::string logged = command_for_log(path, args);
  tsLog("Trying to execute %s", logged.c_str());
  pid_t pid = 0;
  int rc = spawn(path, args, env, pid);
  if (rc != 0)
  {
    tsLog("Couldn't execute %s, error %d", logged.c_str(), rc);
    return false;
  }
  // This replaces the handle for the post-install instance too, so a later wait would be for that
  // process. The last argument is true for a process started here, false for one found by its id.
  state().launcherProcess.reset(open_pidfd(pid), pid, true);
  return true;
}

bool run_gui_app()
{
  ProgramState &st = state();
  if (st.execPath.empty())
  {
    tsLog("Couldn't run gui app: path to executable is unknown");
    return false;
  }
  std::vector<std::string> args = {"-dontrunpravel"};
  if (st.background) args.push_back("-background");
  args.push_back("-currentdir");
  args.push_back(st.launcherFolder);
  std::vector<EnvVar> env;
  if (!st.viewerId.empty() && !st.oneTimeToken.empty())
  {
    env.push_back({"DMM_USER_ID", st.viewerId});
    env.push_back({"DMM_TOKEN", st.oneTimeToken});
  }
  return execute(tsSysPathJoin(st.launcherFolder, st.execPath), args, env);
}

bool run_post_install_instance()
{
  ProgramState &st = state();
  std::vector<std::string> args;
  // Credentials are taken from the state instead, and each is passed on its own, while run_gui_app
  // passes both or neither.
  for (const std::string &t : st.tokens)
    if (!handover::is_credential_arg(t)) args.push_back(t);
  args.push_back("-postinstall");
  std::vector<EnvVar> env;
  if (!st.viewerId.empty()) env.push_back({"DMM_USER_ID", st.viewerId});
  if (!st.oneTimeToken.empty()) env.push_back({"DMM_TOKEN", st.oneTimeToken});
  return execute(st.exePath, args, env);
}

bool open_gui_process(pid_t pid)
{
  ProgramState &st = state();
  if (st.execPath.empty()) return false;
  // An orphaned process is usually adopted by process 1, so getppid returning 1 means the real
  // parent has already ended.
  if (pid <= 1)
  {
    tsLog("Warning: Parent process not found");
    return false;
  }
  int fd = open_pidfd(pid);
  if (fd < 0)
  {
    if (errno == ESRCH)
      tsLog("Warning: Parent process not found");
    else
      tsLog("Failed to open parent process (gui app), error %d", errno);
    return false;
  }
  ProcessHandle handle;
  handle.reset(fd, pid, false);

  unsigned long long parentStart = 0, ownStart = 0;
  // Read while the pidfd is open and checked alive afterwards: the /proc entry then surely is that of
  // the process behind the pidfd.
  if (!process_start_time(pid, parentStart) || !pidfd_alive(fd))
  {
    tsLog("Warning: Could not get parent process start time. Failed to verify gui app process ID");
    return false;
  }
  if (!process_start_time(getpid(), ownStart))
  {
    tsLog("Warning: Could not get current process start time. Failed to verify gui app process ID");
    return false;
  }
  // Equal start times pass; a parent start of 500 with an own start of 480 means the id was
  // reused.
  if (ownStart < parentStart)
  {
    tsLog("Warning: Parent process not found. The process with the same pid has incorrect start time");
    return false;
  }

  char image[4096];
  // readlink adds no terminating zero, hence the spare byte. Once a rename has replaced the
  // running executable, the link text ends in " (deleted)" and no longer matches, so this check
  // must come before the new files are moved in.
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), image, sizeof(image) - 1);
  if (n <= 0)
  {
    tsLog("Couldn't read the image of process %d, error %d", int(pid), errno);
    return false;
  }
  image[n] = 0;
  // Both as the system names them, compared byte for byte: a '\\' in the launcher folder is part of its
  // name, and a file of another letter case is another program.
  const std::string imagePath = image;
  const std::string expected = tsGetDevicePath(tsSysPathJoin(st.launcherFolder, st.execPath));
  if (!expected.empty() && imagePath == expected)
  {
    tsLog("Will wait for the parent process to quit: %s", imagePath.c_str());
    st.launcherProcess.reset(handle.release(), pid, false);
    return true;
  }
  tsLog("The parent process is not our main app, so we shouldn't wait for it quit: %s", imagePath.c_str());
  return false;
}

bool open_parent_gui_process()
{
  if (state().execPath.empty()) return false;
  return open_gui_process(getppid());
}

// The handle is closed even when the stop event ended the wait, so another call has to identify
// the parent again and fails if it has gone by then.
bool wait_for_gui_app(TsEvent *stop)
{
  ProcessHandle &launcher = state().launcherProcess;
  if (!launcher.valid()) open_parent_gui_process();
  if (!launcher.valid())
  {
    tsLog("Failed to obtain gui app process handle");
    return false;
  }
  bool ended = launcher.waitEnded(stop);
  launcher.close();
  return ended;
}

bool notify_gui_restart()
{
  return create_marker(RESTART_REQUEST_FILE);
}

bool notify_gui_failure()
{
  return create_marker(FAILED_MARKER_FILE);
}

int remove_restart_request()
{
  const std::string path = launcher_file(RESTART_REQUEST_FILE);
  // Checked before deleting to keep 2 apart from 0: when the marker was created earlier, its
  // absence means the launcher removed it, which is how it asks to be restarted.
  if (!tsPathExists(path))
  {
    tsLog("File %s does not exist", RESTART_REQUEST_FILE);
    return 2;
  }
  if (tsDeleteFile(path))
  {
    tsLog("Removed file: %s", RESTART_REQUEST_FILE);
    return 1;
  }
  tsLog("Failed to remove file: %s", RESTART_REQUEST_FILE);
  return 0;
}
} // namespace pravel
