// The agent's window base and message loop on a real GTK loop.
#include "agent/agentApp.h"
#include "agent/agentMain.h"
#include "agent/agentWindow.h"
#include "agentDisplay.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "tessor2/base/tsEvent.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

// The font library keeps its configuration for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
  // LeakSanitizer finds this hook by its plain C name and ignores leaks whose call stack passes
  // through the named library.
  return "leak:libfontconfig.so\n";
}

namespace
{
// Turns each callback into one line of text in events, so a test can compare what arrived and in
// which order with a single list. The other fields script its answers and when it ends the loop.
class RecordingWindow : public AgentWindow
{
public:
  std::vector<std::string> events;
  bool createAnswer = true;
  // Negative posts no quit when the window is destroyed; 0 and above is the exit code the loop
  // then returns.
  int quitOnDestroy = -1;
  // Counted down before the test for zero: 3 quits on the third tick, while the initial 0 goes to
  // -1 and does not quit.
  int ticksBeforeQuit = 0;

  bool onCreate() override
  {
    events.push_back("create");
    return createAnswer;
  }
  void onDestroy() override
  {
    events.push_back("destroy");
    if (quitOnDestroy >= 0) agent_post_quit(quitOnDestroy);
  }
  void onUserMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override
  {
    char text[64];
    // The longest text fits: 14 characters up to the first number, two numbers of at most 20, a
    // space and the end mark make 56 of 64.
    snprintf(text, sizeof(text), "user %X %lu %ld", msg, (unsigned long)wParam, (long)lParam);
    events.push_back(text);
  }
  void onTimer(unsigned id) override
  {
    events.push_back("timer " + std::to_string(id));
    if (--ticksBeforeQuit == 0)
    {
      killTimer(id);
      agent_post_quit(3);
    }
  }
  void onCommand(unsigned code, unsigned id, intptr_t control) override
  {
    events.push_back("command " + std::to_string(code) + " " + std::to_string(id) + " " +
                     std::to_string(control));
  }
  void onKeyDown(uintptr_t key, intptr_t) override { events.push_back("key " + std::to_string(key)); }
};

class AgentWindowTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start"; }
};

TEST_F(AgentWindowTest, postedMessagesReachTheWindowInOrderUntilItCloses)
{
  RecordingWindow w;
  ASSERT_TRUE(w.create(nullptr));
  ASSERT_NE(w.handle(), 0u);
  ASSERT_NE(w.widget(), nullptr);
  w.quitOnDestroy = 7;
  const AgentWindowHandle handle = w.handle();
  post_agent_message(handle, 0x8001, 1, 2);
  // Joined at once, so this message is queued between its neighbours and the expected order is
  // fixed even though another thread posts it.
  std::thread([&] { post_agent_message(handle, 0x8002, 3, -4); }).join();
  post_agent_message(handle + 1000, 0x8003, 0, 0); // no such window: dropped
  // The code travels in the high 16 bits and the id in the low 16: 0x50006 arrives as "command 5 6
  // 9".
  post_agent_message(handle, AGENT_WM_COMMAND, (5u << 16) | 6u, 9);
  post_agent_message(handle, AGENT_WM_CLOSE, 0, 0);
  post_agent_message(handle, 0x8004, 0, 0); // after the close: dropped
  EXPECT_EQ(agent_run_message_loop(nullptr), 7);
  EXPECT_EQ(w.events, (std::vector<std::string>{"create", "user 8001 1 2", "user 8002 3 -4", "command 5 6 9",
                                                "destroy"}));
  EXPECT_EQ(w.handle(), 0u);
  EXPECT_EQ(w.widget(), nullptr);
}

TEST_F(AgentWindowTest, sendCallsTheWindowAtOnceOnTheUiThreadOnly)
{
  RecordingWindow w;
  ASSERT_TRUE(w.create(nullptr));
  // No loop runs in this test: the events are there as soon as the call returns, which tells
  // sending from posting.
  send_agent_message(w.handle(), 0x8005, 0, 42);
  send_agent_message(w.handle(), AGENT_WM_KEYDOWN, 27, 0);
  EXPECT_EQ(w.events, (std::vector<std::string>{"create", "user 8005 0 42", "key 27"}));
  EngineLogCapture log;
  std::thread([&] { EXPECT_EQ(send_agent_message(w.handle(), 0x8006, 0, 0), 0); }).join();
  EXPECT_EQ(w.events.size(), 3u);
  EXPECT_TRUE(log.contains("Message 0x8006 not sent: windows are called on the UI thread only"));
  // A message to the published agent window goes nowhere while none is published.
  set_agent_window(0);
  EXPECT_EQ(send_to_agent_window(0x8007, 0, 0), 0);
  set_agent_window(w.handle());
  send_to_agent_window(0x8008, 0, 0);
  set_agent_window(0);
  EXPECT_EQ(w.events.back(), "user 8008 0 0");
}

TEST_F(AgentWindowTest, timersTickUntilKilledOrTheWindowIsGone)
{
  RecordingWindow w;
  ASSERT_TRUE(w.create(nullptr));
  w.ticksBeforeQuit = 3;
  ASSERT_TRUE(w.setTimer(5, 10));
  ASSERT_TRUE(w.setTimer(6, 1000000)); // never fires within the test
  EXPECT_EQ(agent_run_message_loop(nullptr), 3);
  EXPECT_EQ(w.events, (std::vector<std::string>{"create", "timer 5", "timer 5", "timer 5"}));
  // A timer of a destroyed window does not fire.
  ASSERT_TRUE(w.setTimer(7, 10));
  w.destroy();
  EXPECT_FALSE(w.setTimer(8, 10));
  RecordingWindow other;
  ASSERT_TRUE(other.create(nullptr));
  other.ticksBeforeQuit = 2;
  // Two ticks of 30 ms keep the loop running for about 60 ms, time enough for the destroyed
  // window's 10 ms timer to show itself.
  other.setTimer(9, 30);
  // The 3 is the fixed exit code in onTimer, not a number of ticks.
  EXPECT_EQ(agent_run_message_loop(nullptr), 3);
  EXPECT_EQ(w.events.back(), "destroy");
}

TEST_F(AgentWindowTest, aQuitPostedBeforeTheLoopEndsItAtOnce)
{
  // The quit is kept until a loop takes it, with no window needed. The second run returning 5
  // shows that the first one used up the 4, and that another thread may post it.
  agent_post_quit(4);
  EXPECT_EQ(agent_run_message_loop(nullptr), 4);
  std::thread([] { agent_post_quit(5); }).join();
  EXPECT_EQ(agent_run_message_loop(nullptr), 5);
}

TEST_F(AgentWindowTest, aRefusedCreationLeavesNoWindow)
{
  RecordingWindow w;
  w.createAnswer = false;
  EXPECT_FALSE(w.create(nullptr));
  EXPECT_EQ(w.handle(), 0u);
  // onDestroy runs even when onCreate refused, so its cleanup must cope with a window that was not
  // fully set up.
  EXPECT_EQ(w.events, (std::vector<std::string>{"create", "destroy"}));
}

TEST_F(AgentWindowTest, launcherCommandsReachTheAgentWindow)
{
  RecordingWindow w;
  ASSERT_TRUE(w.create(nullptr));
  set_agent_window(w.handle());
  char id[16];
  snprintf(id, sizeof(id), "0x%08X", agent_message_id());
  EngineLogCapture log;
  for (uint32_t command : {3u, 2u, 1u})
  {
    // A valid datagram is 8 bytes: the four letters, then the command in the first of four bytes.
    const unsigned char datagram[8] = {'V', 'N', 'A', 'G', (unsigned char)command, 0, 0, 0};
    agent_on_external_message(datagram, sizeof(datagram));
  }
  // One byte too short, and below it a wrong first letter. The lengths are given because the zero
  // bytes would end a C string early.
  agent_on_external_message("VNAG\x01\x00\x00", 7);
  agent_on_external_message("XNAG\x01\x00\x00\x00", 8);
  // Queued behind the commands' messages, so those are handled before the window closes and ends
  // the loop.
  post_agent_message(w.handle(), AGENT_WM_CLOSE, 0, 0);
  w.quitOnDestroy = 0;
  EXPECT_EQ(agent_run_message_loop(nullptr), 0);
  set_agent_window(0);
  // Command 3 is logged but brings no message to the window; 2 arrives as 0x8004 and 1 as 0x8001.
  EXPECT_EQ(w.events, (std::vector<std::string>{"create", "user 8004 0 0", "user 8001 0 0", "destroy"}));
  const std::string text = log.text();
  for (const char *command : {"3", "2", "1"})
    EXPECT_NE(text.find(std::string("External message ") + id + " received, " + command + "\n"),
              std::string::npos)
        << text;
  // The malformed ones are not logged.
  size_t logged = 0;
  for (size_t at = text.find("External message"); at != std::string::npos;
       at = text.find("External message", at + 1))
    logged++;
  EXPECT_EQ(logged, 3u) << text;
}

TEST_F(AgentWindowTest, theExitCommandClosesTheAgentWindowAndEndsTheLoop)
{
  AgentApp app;
  ASSERT_TRUE(app.create(nullptr));
  // Creating the app publishes its window by itself, which the two posts below rely on.
  EXPECT_EQ(agent_window(), app.handle());
  // Cleared first, so that finding it set afterwards is the work of this exit and not of something
  // earlier in the process.
  agent_stop_event().reset();
  post_to_agent_window(AGENT_MSG_RESCAN_TARGETS, 0, 0);
  post_to_agent_window(AGENT_MSG_EXIT, 0, 0);
  EXPECT_EQ(agent_run_message_loop(nullptr), 0);
  EXPECT_TRUE(agent_stop_event().isSet());
  EXPECT_EQ(agent_window(), 0u);
  EXPECT_EQ(app.handle(), 0u);
}
} // namespace
