#include "engine2/osApiWrappers/shellExecute.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/spawnProcess.h"

#include <errno.h>
#include <mutex>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

namespace
{
// Error code logged for a refused request (access denied on the original system).
constexpr int ERR_REFUSED = 5;

std::string cut_chars(const char *text, int max_chars)
{
  std::string s = text ? text : "";
  int chars = 0;
  for (size_t i = 0; i < s.size(); i++)
  {
    // Count lead bytes only, so a character is never split.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > max_chars) return s.substr(0, i);
  }
  return s;
}

bool is_web_address(const std::string &url)
{
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon + 3 >= url.size()) return false;
  std::string scheme = url.substr(0, colon);
  if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}
} // namespace

ShellExecuteJob::ShellExecuteJob(const char *verb, const char *file, const char *params, const char *folder)
    : verb_(cut_chars(verb, MAX_TEXT_CHARS)), file_(cut_chars(file, MAX_TEXT_CHARS)),
      params_(cut_chars(params, MAX_TEXT_CHARS)), folder_(cut_chars(folder, MAX_TEXT_CHARS))
{
}

void ShellExecuteJob::doJob()
{
  if ((!verb_.empty() && strcasecmp(verb_.c_str(), "open") != 0) || !is_web_address(file_))
  {
    logdbg("ShellExecute refused \"%s\" \"%s\": only web addresses are opened", verb_.c_str(), file_.c_str());
    logdbg("ShellExecute failed with code %d", ERR_REFUSED);
    return;
  }
  char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(file_.c_str()), nullptr};
  pid_t pid;
  // The browser started by the opener inherits nothing of ours beyond the standard streams.
  int rc = os_spawn_process("xdg-open", argv, nullptr, nullptr, true, pid);
  if (rc != 0)
  {
    logdbg("ShellExecute failed with code %d", rc);
    return;
  }
  // The opener may keep running as long as the browser does; reap it without waiting here.
  std::thread(
      [pid]
      {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
      })
      .detach();
}

void os_shell_execute(const char *verb, const char *file, const char *params, const char *folder,
                      bool run_now)
{
  ShellExecuteJob *job = new ShellExecuteJob(verb, file, params, folder);
  if (!cpujobs::is_inited() || run_now)
  {
    job->doJob();
    job->releaseJob();
    return;
  }
  if (!cpujobs::add_job(get_win_execute_mgr_id(), job, false, true)) job->releaseJob();
}

int get_win_execute_mgr_id()
{
  static std::mutex lock;
  static int id = -1;
  std::lock_guard<std::mutex> guard(lock);
  if (id < 0)
  {
    G_ASSERTF(cpujobs::is_inited(), "cpujobs::is_inited()");
    id = cpujobs::create_virtual_job_manager(0x20000, ~0u, "WinShellExecute", 0);
  }
  return id;
}
