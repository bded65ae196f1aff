#include "agent/kernel/fatalBox.h"
#include "agent/agentInstance.h"
#include "agent/kernel/commandLine.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsFile.h"

#include <errno.h>
#include <string.h>
#include <sys/wait.h>

#include <atomic>
#include <vector>

namespace
{
constexpr size_t MAX_TEXT_BYTES = 8191;
constexpr int MAX_EXCERPT_LINES = 21;
constexpr size_t EXCERPT_BYTES = 4096;
constexpr int BOX_FLAGS = GUI_MB_RETRY_CANCEL | GUI_MB_ICON_ERROR | GUI_MB_FOREGROUND;
constexpr int NOT_SHOWN_STATUS = 255;

std::atomic<bool> quiet{false};

// Runs the box child and returns its answer (GUI_MB_*), GUI_MB_FAIL when there was none.
int ask_child(const std::string &exe, const char *title, const std::string &text)
{
  char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>(FATAL_BOX_SWITCH),
                  const_cast<char *>(title), const_cast<char *>(text.c_str()), nullptr};
  pid_t pid;
  if (int err = os_spawn_process(argv[0], argv, nullptr, nullptr, false, pid))
  {
    logdbg("Couldn't start %s to show the fatal error box, error %d", exe.c_str(), err);
    return GUI_MB_FAIL;
  }
  int status = 0;
  pid_t done;
  do done = waitpid(pid, &status, 0);
  while (done < 0 && errno == EINTR);
  if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) == NOT_SHOWN_STATUS) return GUI_MB_FAIL;
  return WEXITSTATUS(status);
}

void restart()
{
  // The new agent must find the lock and the socket free.
  agent_release_single_instance();
  const std::string exe = tsGetExePath();
  std::vector<char *> argv{const_cast<char *>(exe.c_str())};
  for (int i = 1; i < command_line_argc(); i++) argv.push_back(command_line_argv()[i]);
  argv.push_back(nullptr);
  pid_t pid;
  if (int err = os_spawn_process(argv[0], argv.data(), nullptr, nullptr, false, pid))
    logdbg("Couldn't start %s again, error %d", exe.c_str(), err);
  else
    logdbg("Started %s again, process %d", exe.c_str(), int(pid));
}
} // namespace

void agent_set_quiet(bool on)
{
  quiet.store(on);
}

bool agent_quiet()
{
  return quiet.load();
}

std::string fatal_box_text(const char *message, const char *excerpt)
{
  std::string text = message ? message : "";
  text += "\n\nPress Retry to restart";
  if (excerpt)
  {
    const size_t len = strlen(excerpt);
    size_t cut = len;
    int breaks = 0;
    for (size_t i = 0; i < len; i++)
      if (excerpt[i] == '\n' && (++breaks == MAX_EXCERPT_LINES || i >= EXCERPT_BYTES))
      {
        cut = i;
        break;
      }
    text += "\n\n";
    text.append(excerpt, cut);
    if (cut < len) text += "\n...";
  }
  if (text.size() > MAX_TEXT_BYTES)
  {
    size_t at = MAX_TEXT_BYTES;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at--;
    text.resize(at);
  }
  return text;
}

void fatal_message_box(const char *title, const char *message, const char *excerpt)
{
  if (quiet.load()) return;
  const std::string text = fatal_box_text(message, excerpt);
  const int answer = ask_child(tsGetExePath(), title ? title : "", text);
  if (answer == GUI_MB_FAIL)
  {
    logdbg("The fatal error box could not be shown: answered Cancel");
    return;
  }
  if (answer == GUI_MB_BUTTON_1) restart();
}

bool is_fatal_box_child(int argc, char **argv)
{
  return argc == 4 && strcmp(argv[1], FATAL_BOX_SWITCH) == 0;
}

int fatal_box_child_main(int argc, char **argv)
{
  if (!is_fatal_box_child(argc, argv)) return NOT_SHOWN_STATUS;
  const int answer = os_message_box(argv[3], argv[2], BOX_FLAGS);
  return answer < 0 ? NOT_SHOWN_STATUS : answer;
}
