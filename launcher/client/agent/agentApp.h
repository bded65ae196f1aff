// The agent's application object: the hidden agent window, which the loop's messages reach. The
// target registry, the check cycle, the tray icon and the settings window build on it.
#pragma once

#include "agent/agentWindow.h"

// Private messages of the agent window.
enum AgentMessage : unsigned
{
  AGENT_MSG_EXIT = 0x8001,           // set the stop event and close the agent window
  AGENT_MSG_RESCAN_TARGETS = 0x8004, // read the target files again
};

class AgentApp : public AgentWindow
{
public:
  AgentApp() = default;
  ~AgentApp() override;

  // WS_EX_APPWINDOW: the window belongs to the application (it is never shown).
  unsigned getExStyle() override { return 0x40000; }
  // Publishes the window for post_to_agent_window and send_to_agent_window.
  bool onCreate() override;
  // Withdraws the published window and ends the message loop with 0.
  void onDestroy() override;
  // AGENT_MSG_EXIT and AGENT_MSG_RESCAN_TARGETS; other messages are ignored.
  void onUserMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  // Reads the targets folder again (the target registry's work).
  void rescanTargets();
};
