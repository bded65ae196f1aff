#include "agentDisplay.h"

#include "agent/agentLocale.h"
#include "agent/agentMenu.h"
#include "agent/agentSettings.h"

#include "engine2/osApiWrappers/guiThread.h"

#include "support/TestXvfb.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace
{
std::string display;
TestXvfb *server = nullptr;

class AgentDisplayEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    server_ = new TestXvfb;
    server = server_;
    display = server_->display();
    if (display.empty()) return;
    server_->use();
    // No session bus unless a test starts its own: without one, GLib would start a bus daemon for the
    // X display (autolaunch), which outlives the tests.
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vn-no-bus", 1);
    // The test program's own connection (and the windows of the in-process tests).
    os_gui_start_here();
  }
  void TearDown() override
  {
    server = nullptr;
    delete server_;
    server_ = nullptr;
  }

private:
  TestXvfb *server_ = nullptr;
};

const auto *registered = ::testing::AddGlobalTestEnvironment(new AgentDisplayEnvironment);
} // namespace

const std::string &agent_test_display()
{
  return display;
}

void agent_test_english_windows()
{
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  agent_settings().setLanguage("English");
  ASSERT_TRUE(agent_init_locale());
  agent_menu_order_init();
}

AgentTestWindowManager::AgentTestWindowManager() : ok_(server && server->startWindowManager()) {}

AgentTestWindowManager::~AgentTestWindowManager()
{
  if (server) server->stopWindowManager();
}
