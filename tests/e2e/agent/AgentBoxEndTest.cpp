// The agent while one of its boxes is open, on the virtual X server: the launcher's commands are still
// handled, and the agent's end closes the box (answered as closed: nothing starts, nothing is removed)
// instead of waiting for an answer it would ignore.
#include "launcher/client/agent/agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentMain.h"
#include "agent/agentMenu.h"
#include "agentDisplay.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "tessor2/base/tsFile.h"

#include "support/shownDialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace
{
void send_command(uint32_t command)
{
  const auto datagram = agent_message_encode(command);
  agent_on_external_message(datagram.data(), datagram.size());
}

void find_first_button(GtkWidget *w, gpointer out)
{
  if (GTK_IS_BUTTON(w) && !*static_cast<GtkWidget **>(out)) *static_cast<GtkWidget **>(out) = w;
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_first_button, out);
}

// Drives the agent once a box is open: a second game is registered and the launcher's rescan command
// sent; once the agent knows the game (the box still open) the end is asked for (ENDING), which must close
// the box without an answer and end the loop. Ten seconds without progress fail the test, answer the
// box and end the agent.
struct EndDriver
{
  AgentApp &app;
  std::function<std::string()> registerSecondGame; // its folder
  std::function<void()> askEnd;
  enum Stage
  {
    WAIT_BOX,
    WAIT_RESCAN,
    ENDING,
  } stage = WAIT_BOX;
  std::string second{};
  int drawnTicks = 0;
  int ticks = 0;
};

gboolean drive_end(gpointer data)
{
  auto *d = static_cast<EndDriver *>(data);
  GtkWidget *dialog = test_shown_dialog();
  if (++d->ticks > 200)
  {
    ADD_FAILURE() << "stuck at stage " << d->stage;
    if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), 99);
    post_to_agent_window(AGENT_MSG_EXIT, 0, 0);
    return G_SOURCE_REMOVE;
  }
  switch (d->stage)
  {
  case EndDriver::WAIT_BOX:
    if (dialog && ++d->drawnTicks >= 5)
    {
      d->second = d->registerSecondGame();
      send_command(AGENT_COMMAND_RELOAD);
      d->stage = EndDriver::WAIT_RESCAN;
    }
    break;
  case EndDriver::WAIT_RESCAN:
    if (dialog && d->app.targets().count(d->second))
    {
      d->askEnd();
      d->stage = EndDriver::ENDING;
    }
    break;
  case EndDriver::ENDING:
    break;
  }
  return G_SOURCE_CONTINUE;
}

class AgentBoxEndTest : public AgentAppFixture
{
protected:
  void SetUp() override { agent_test_english_windows(); }
};

// The box of a game's tray menu item (the warning about a program running in its folder, opened while
// the loop hands the item over) ended by the launcher's quit command, and the settings window's question
// about stopping a game's updates ended by the tray's Exit.
TEST_F(AgentBoxEndTest, commandsAreHandledWhileABoxIsOpenAndTheEndClosesIt)
{
  struct Case
  {
    const char *name;
    bool fromSettings;
  } cases[] = {{"tray menu item, launcher's quit", false}, {"settings window, tray's Exit", true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string suffix = c.fromSettings ? "2" : "1";
    const std::string game = addGame("game" + suffix, "galeward");
    AgentApp app;
    ASSERT_TRUE(app.create(nullptr));
    TestChildProcess running;
    EndDriver driver{app, [&] { return addGame("second" + suffix, "zq"); },
                     [&]
                     {
                       if (c.fromSettings)
                         post_to_agent_window(AGENT_MSG_EXIT, 0, 0);
                       else
                         send_command(AGENT_COMMAND_QUIT);
                     }};
    if (c.fromSettings)
    {
      post_to_agent_window(AGENT_MSG_SETTINGS, 0, 0);
      // The game's delete button, pressed once the loop has made the window (from a source of its own:
      // the box's loop runs inside the press). A window that never comes leaves the driver stuck.
      g_timeout_add(
          50,
          [](gpointer data) -> gboolean
          {
            GtkWidget *button = nullptr;
            if (GtkWidget *rows = static_cast<AgentApp *>(data)->settingsWindow().rowsBox())
              find_first_button(rows, &button);
            if (!button) return G_SOURCE_CONTINUE;
            gtk_button_clicked(GTK_BUTTON(button));
            return G_SOURCE_REMOVE;
          },
          &app);
    }
    else
    {
      runSleeper(running, game + "/bin/game");
      post_to_agent_window(agent_project_menu_base("galeward"), 0, 0); // the menu's only galeward game
    }
    g_timeout_add(50, drive_end, &driver);
    EXPECT_EQ(agent_run_message_loop(nullptr), 0);
    g_source_remove_by_user_data(&driver);
    g_source_remove_by_user_data(&app); // the button's, when the window never came
    EXPECT_EQ(driver.stage, EndDriver::ENDING);
    EXPECT_EQ(test_shown_dialog(), nullptr);
    EXPECT_EQ(app.handle(), 0u);
    EXPECT_TRUE(log_.contains("messageBoxHyperlinks closed without an answer"));
    EXPECT_TRUE(log_.contains("messageBoxHyperlinks return 0"));
    // The closed box counts as no answer: nothing started, nothing removed.
    EXPECT_FALSE(log_.contains("Running \""));
    EXPECT_FALSE(tsPathExists(game + "/launcher.record"));
    EXPECT_TRUE(tsPathExists(targetFile(game)));
    // The next case: a session of its own (the games are its own too).
    running.stop();
    newSession();
    log_.clear();
  }
}
} // namespace
