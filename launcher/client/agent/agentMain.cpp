#include "agent/agentMain.h"
#include "agent/agentApp.h"
#include "agent/agentCrash.h"
#include "agent/agentEnd.h"
#include "agent/agentInstance.h"
#include "agent/agentLocale.h"
#include "agent/agentMenu.h"
#include "agent/agentMetric.h"
#include "agent/agentSettings.h"
#include "agent/agentVersion.h"
#include "agent/kernel/agentKernel.h"
#include "agent/kernel/commandLine.h"
#include "agent/kernel/exceptionFilter.h"
#include "agent/kernel/fatalBox.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "hovlan/launcher/common/libraryLogSink.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdFiles.h"

#include <errno.h>
#include <stdio.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Reads every datagram waiting on the message socket.
void read_external_messages(void *context)
{
  const int fd = *static_cast<const int *>(context);
  unsigned char buf[64];
  for (;;)
  {
    ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    // n is the datagram's real length (MSG_TRUNC): one longer than the buffer is malformed anyway.
    if (size_t(n) <= sizeof(buf)) agent_on_external_message(buf, size_t(n));
  }
}
} // namespace

TsEvent &agent_stop_event()
{
  static TsEvent event;
  return event;
}

void agent_on_external_message(const void *data, size_t size)
{
  uint32_t command = 0;
  if (!agent_message_decode(data, size, command)) return;
  logdbg("External message 0x%08X received, %u", agent_message_id(), command);
  if (command == AGENT_COMMAND_QUIT)
    post_to_agent_window(AGENT_MSG_EXIT, 0, 0);
  else if (command == AGENT_COMMAND_RELOAD)
    post_to_agent_window(AGENT_MSG_RESCAN_TARGETS, 0, 0);
}

void agent_entry_setup(int argc, char **argv)
{
  // High DPI, the socket library and the instance handle need nothing here.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  set_command_line(argc, argv);
  engine_fatal_box_hook = &fatal_message_box;
  agent_set_quiet(has_command_line_option("quiet"));
  const bool noeh = has_command_line_option("noeh");
  const bool debug = has_command_line_option("debug");
  load_debug_symbols();
  if (!noeh && !debug) install_exception_filter();
}

int agentWinMain(int argc, char **argv)
{
  agent_entry_setup(argc, argv);
  return agent_start();
}

int agent_start()
{
  kernel_init();
  agent_add_paths();
  int index = 1;
  agent_set_root_dir(get_command_line_option_value("rootdir", index, ""));
  const std::vector<std::string> args(command_line_argv() + (command_line_argc() > 0 ? 1 : 0),
                                      command_line_argv() + command_line_argc());
  setup_dated_log_file(".vnagent_log", "txt", args);
  // Each line reaches the file as it is logged: the agent runs for a whole login, its log is read while
  // it runs, and a kill must not take the lines with it. It logs a few lines a minute.
  set_log_autoflush(true);
  if (has_command_line_option("copy_log_to_stdout")) set_log_copy_to_stdout(true);
  agent_set_float_mode();
  int code = agentMain();
  close_log_files();
  return code;
}

int agentMain()
{
  agent_init_crash_reporting();
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  DataBlock::allowTypeChangeOnSet = true;
  tsLogAddNewline = false;
  tsSetLogSink(&library_log_sink);

  logdbg("Running Vornak.Net Agent");
  if (!agent_lock_single_instance()) return 2;
  agent_watch_end_signals();
  // A save cut short by a kill leaves its temporary file; with the lock held no other agent writes.
  tsAgentRemoveTemporaries();
  agent_settings().load();
  tsdRemoveObsolete(tsSysPathGetParent(tsGetExePath()), &agent_stop_event());
  if (!agent_init_locale())
  {
    logdbg("Couldn't init locale");
    return 1;
  }
  logdbg("%s %s", agent_text("settings/name"), AGENT_VERSION);
  agent_menu_order_init();

  // Common controls and COM need nothing here.
  auto app = std::make_unique<AgentApp>();
  if (!app->create(nullptr))
  {
    logdbg("Couldn't create application window");
    return 1;
  }
  agent_send_metric("run");

  int socketFd = agent_message_socket();
  AgentLoopWatch watch;
  watch.fd = socketFd;
  watch.onReadable = &read_external_messages;
  watch.context = &socketFd;
  agent_watch_display_loss();
  agent_run_message_loop(&watch);
  agent_unwatch_end_signals();

  agent_send_metric("exit");
  shutdown_crash_reporting();
  app.reset();
  // No command can reach an agent that has ended: its socket goes with it (and the lock, for a new
  // agent started at once).
  agent_release_single_instance();
  return 0;
}
