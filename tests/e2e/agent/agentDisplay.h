// The virtual X server of the agent's end-to-end tests: one for the whole test program, made the
// display of this process and of the programs it starts. This process stays connected to it (its own
// GTK), so the server does not end when a started agent's last window goes.
#pragma once

#include <string>

// The display (":N"); empty when the server did not start.
const std::string &agent_test_display();

// For tests of what the agent's windows show: the display is there, the texts are English and the
// tray menu's project order is read. Fails the test (fatally) otherwise.
void agent_test_english_windows();

// A window manager (openbox) on the server while in scope, for tests of where windows lie on the screen
// as a desktop shows them (frames, placement). ok() is false when it did not start.
class AgentTestWindowManager
{
public:
  AgentTestWindowManager();
  ~AgentTestWindowManager();
  bool ok() const { return ok_; }

private:
  bool ok_;
};
