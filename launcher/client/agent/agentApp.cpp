#include "agent/agentApp.h"
#include "agent/agentFolders.h"
#include "agent/agentMain.h"
#include "agent/agentMenu.h"
#include "agent/agentSettings.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "hovlan/launcher/common/testSeam.h"
#include "tessor2/base/tsEvent.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<ITessor2Session *(*)()> session_factory{nullptr};

// Test seam: VORNAK_TEST_AGENT_RESCAN_MS=N makes the rescan timer's period N milliseconds.
constexpr char kRescanSeam[] = "VORNAK_TEST_AGENT_RESCAN_MS";
constexpr int kShortestRescanMs = 1000;

void log_timer_period(int ms)
{
  if (ms >= 3600000)
    logdbg("Set update timer at %g hours", ms / 3600000.0);
  else
    logdbg("Set update timer at %g minutes", ms / 60000.0);
}
} // namespace

TsEvent &agent_constructed_event()
{
  static TsEvent event;
  return event;
}

void agent_set_session_factory(ITessor2Session *(*factory)())
{
  session_factory.store(factory);
}

int agent_rescan_ms()
{
  return test_seam_ms(kRescanSeam, kShortestRescanMs, kAgentRescanMs, kAgentRescanMs);
}

AgentApp::AgentApp()
{
  current_.checked = true; // idle
  agent_constructed_event().set();
}

AgentApp::~AgentApp()
{
  agent_constructed_event().wait(-1);
  destroy();
  // Without a window (tests drive the cycle directly) the session is released here.
  if (session_) session_->release();
  session_ = nullptr;
}

bool AgentApp::onCreate()
{
  if (!startChecks()) return false;
  set_agent_window(handle());
  setTimer(AGENT_TIMER_TICK, kAgentTickMs);
  setTimer(AGENT_TIMER_TRAY, kAgentTrayRefreshMs);
  tray_.add(kAgentTrayIcon);
  refreshTray();
  return true;
}

void AgentApp::refreshTray()
{
  if (!tray_.added()) return;
  if (tray_.shownIcon() != kAgentTrayIcon) tray_.setIcon(kAgentTrayIcon);
  // Built from a copy: the lock is not held while the menu is drawn.
  tray_.setMenu(agent_menu_model(targets()));
}

bool AgentApp::startChecks()
{
  ITessor2Session *(*factory)() = session_factory.load();
  session_ = factory ? factory() : tsCreateSession(nullptr);
  if (!session_) return false;
  rescanTargets();
  restartCheckTimer();
  const int rescanMs = agent_rescan_ms();
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    rescanMs_ = rescanMs;
  }
  rescanTimer_.start(rescanMs);
  return true;
}

void AgentApp::onDestroy()
{
  // A box shown when the agent ends (a question about a game, a failed start) goes with it, answered
  // as closed: its caller does nothing, and the loop can end at once rather than after an answer.
  os_message_box_close();
  settings_.destroy();
  tray_.remove();
  killTimer(AGENT_TIMER_TICK);
  killTimer(AGENT_TIMER_TRAY);
  set_agent_window(0);
  // Waits for a running request: its callback may still use the targets.
  if (session_) session_->release();
  session_ = nullptr;
  agent_post_quit(0);
}

void AgentApp::onUserMessage(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  const char *folder = reinterpret_cast<const char *>(lParam);
  switch (msg)
  {
  case AGENT_MSG_TRAY:
    // A button released over the icon: the menu the host opens is brought up to date.
    if (lParam == 0x202 || lParam == 0x205) refreshTray();
    break;
  case AGENT_MSG_EXIT:
    agent_stop_event().set();
    post_agent_message(handle(), AGENT_WM_CLOSE, 0, 0);
    break;
  case AGENT_MSG_INTERVAL_CHANGED:
    restartCheckTimer();
    break;
  case AGENT_MSG_RESCAN_TARGETS:
    rescanTargets();
    break;
  case AGENT_MSG_REMOVE_TARGET:
    if (folder) removeTarget(folder);
    break;
  case AGENT_MSG_RUN_LAUNCHER:
  {
    if (!folder) break;
    // A copy: the warning box's loop may run rescans, which replace the map's entries.
    AgentTarget entry;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      auto it = targets_.find(folder);
      if (it == targets_.end()) break;
      entry = it->second;
    }
    // Sent, not posted: the owner window outlives the call.
    runLauncherInteractive(folder, entry, reinterpret_cast<AgentWindow *>(wParam));
    break;
  }
  case AGENT_MSG_SETTINGS:
    // The widgets are made from a copy, after the lock is released.
    settings_.open(targets());
    break;
  case AGENT_MSG_OPEN_LOGS:
    agent_open_log_folder();
    break;
  default:
    if (msg >= kAgentMenuFirstItem) runMenuItem(msg);
    break;
  }
}

void AgentApp::runMenuItem(unsigned item)
{
  std::string project;
  unsigned index = 0;
  agent_menu_item_project(item, project, index);
  if (project.empty()) return;
  std::string folder;
  AgentTarget entry;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    unsigned position = 0;
    for (const auto &target : targets_)
    {
      if (target.second.project != project) continue;
      if (position++ == index)
      {
        folder = target.first;
        entry = target.second;
        break;
      }
    }
  }
  if (folder.empty())
    logdbg("Wrong target index %d for project %s", static_cast<int>(index), project.c_str());
  else
    runLauncherInteractive(folder, entry);
}

void AgentApp::onTimer(unsigned timerId)
{
  if (timerId == AGENT_TIMER_TICK) tick();
  if (timerId == AGENT_TIMER_TRAY) refreshTray();
}

void AgentApp::tick()
{
  ++ticks_;
  noteBackgroundRunEnds();
  if (rescanTimer_.isSignalled())
  {
    rescanTargets();
    retryFailedChecks();
  }
  if (checkTimer_.isSignalled())
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (auto &entry : targets_) entry.second.checked = false;
    retryAfter_.clear();
  }
  checkNextTarget();
  if (ticks_ % kAgentFlushTicks == 0) flush_log_files();
}

void AgentApp::restartCheckTimer()
{
  checkTimer_.close();
  const int ms = agent_settings().checkIntervalMs();
  {
    // The pace of asking again after failures follows the interval (agent_retry_rescans).
    std::lock_guard<std::recursive_mutex> lock(lock_);
    checkIntervalMs_ = ms;
  }
  if (ms == -1) return;
  checkTimer_.start(ms);
  log_timer_period(ms);
}
