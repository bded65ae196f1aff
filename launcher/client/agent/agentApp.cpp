#include "agent/agentApp.h"
#include "agent/agentMain.h"

#include "tessor2/base/tsEvent.h"

AgentApp::~AgentApp()
{
  destroy();
}

bool AgentApp::onCreate()
{
  set_agent_window(handle());
  return true;
}

void AgentApp::onDestroy()
{
  set_agent_window(0);
  agent_post_quit(0);
}

void AgentApp::onUserMessage(unsigned msg, uintptr_t, intptr_t)
{
  switch (msg)
  {
  case AGENT_MSG_EXIT:
    agent_stop_event().set();
    post_agent_message(handle(), AGENT_WM_CLOSE, 0, 0);
    break;
  case AGENT_MSG_RESCAN_TARGETS:
    rescanTargets();
    break;
  default:
    break;
  }
}

void AgentApp::rescanTargets() {}
