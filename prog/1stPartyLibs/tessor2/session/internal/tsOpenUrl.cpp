/*
 * Checks an address, then hands it to xdg-open in a separate process; success means that the
 * opener started, not that a page appeared.
 */
#include "tessor2/session/internal/tsOpenUrl.h"

#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsLog.h"

#include <errno.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

bool tsIsWebAddress(const std::string &url)
{
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep + 3 >= url.size()) return false;
  const std::string scheme = url.substr(0, sep);
  if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0) return false;
  // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
  // characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

bool tsOpenWebAddress(const std::string &url)
{
  if (!tsIsWebAddress(url))
  {
    tsLog("Not opening a page that is not a web address");
    return false;
  }
  char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (const int err = os_spawn_process("xdg-open", argv, nullptr, nullptr, true, pid))
  {
    tsLog("Couldn't start xdg-open: error %d", err);
    return false;
  }
  // The opener may run as long as the browser it starts; it is reaped without waiting here.
  std::thread(
      [pid]
      {
        int status;
        // A signal can interrupt the wait before the child ends; without the retry the child could
        // stay a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
      })
      .detach();
  return true;
}
