// Launcher starts with real processes: a game running in its folder, the launcher stand-in started in the
// background with what it must and must not get, the failure counted at the statistics host, and the
// guarded interactive start with its boxes on the virtual X server (screenshot of the warning in the
// build folder).
#include "launcher/client/agent/agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentLocale.h"
#include "agent/agentSettings.h"
#include "agentDisplay.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdProcess.h"

#include "support/net/TestChildProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
class AgentLaunchProcessTest : public AgentAppFixture
{
protected:
  void SetUp() override
  {
    agent_settings().setLanguage("English");
    ASSERT_TRUE(agent_init_locale());
  }
};

TEST_F(AgentLaunchProcessTest, aRunningGameHoldsTheCheckThenANewerVersionStartsTheLauncherInTheBackground)
{
  ScopedEnv token("DMM_TOKEN", "secret"), user("DMM_USER_ID", "42"), activation("XDG_ACTIVATION_TOKEN", "t"),
      startup("DESKTOP_STARTUP_ID", "s");
  const std::string game = addGame("game", "galeward", "", "-a 'b c'");
  session().answers["galeward"].newer = true;
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess running;
  runSleeper(running, game + "/bin/game");
  app.tick();
  EXPECT_TRUE(session().requests().empty());
  EXPECT_TRUE(log_.contains("game is running in " + game + " [" + std::to_string(running.pid())));
  running.stop();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  ASSERT_TRUE(waitLauncherRecord(game));
  // Its folder, its arguments, no credentials or activation of ours, a session of its own.
  EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\n-a\nb c\n-background\nsession leader\n");
}

TEST_F(AgentLaunchProcessTest, aMissingLauncherIsCountedAtTheStatisticsHost)
{
  const std::string game = addGame("game", "galeward");
  session().answers["galeward"].newer = true;
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  ASSERT_TRUE(tsDeleteFile(launcher(game))); // gone after the rescan
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_TRUE(log_.contains("Running error 2"));
  std::vector<std::string> got;
  for (auto d = statsd_.receive(); d; d = statsd_.receive(1000)) got.push_back(*d);
  EXPECT_EQ(got, (std::vector<std::string>{"production.vnagent.linux.target.galeward.version.new:1|c",
                                           "production.vnagent.linux.target.galeward.run.error.ERROR_FILE_NOT_FOUND:1|c"}));
}

// The shown box, its text, and the answer it gets.
GtkWidget *shown_dialog()
{
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

void collect_text(GtkWidget *w, gpointer out)
{
  if (GTK_IS_LABEL(w)) *static_cast<std::string *>(out) += std::string(gtk_label_get_text(GTK_LABEL(w))) + "|";
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), collect_text, out);
}

// Answers every box shown while in scope with `response` (1 the first button), a few ticks after it was
// drawn, keeping each box's text; a screenshot of the first goes to `screenshot` when given.
class BoxAnswerer
{
public:
  BoxAnswerer(int response, std::string screenshot = "") : response_(response), screenshot_(std::move(screenshot))
  {
    source_ = g_timeout_add(50, &BoxAnswerer::tick, this);
  }
  ~BoxAnswerer() { g_source_remove(source_); }
  std::vector<std::string> texts;

private:
  static gboolean tick(gpointer data)
  {
    auto *self = static_cast<BoxAnswerer *>(data);
    GtkWidget *dialog = shown_dialog();
    if (!dialog || ++self->mappedTicks_ < 5) return G_SOURCE_CONTINUE;
    self->mappedTicks_ = 0;
    std::string text;
    collect_text(dialog, &text);
    self->texts.push_back(text);
    if (!self->screenshot_.empty())
    {
      GdkWindow *w = gtk_widget_get_window(dialog);
      GdkPixbuf *shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
      EXPECT_TRUE(shot && gdk_pixbuf_save(shot, self->screenshot_.c_str(), "png", nullptr, nullptr));
      if (shot) g_object_unref(shot);
      self->screenshot_.clear();
    }
    gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
    return G_SOURCE_CONTINUE;
  }
  int response_;
  std::string screenshot_;
  int mappedTicks_ = 0;
  guint source_;
};

class AgentInteractiveTest : public AgentLaunchProcessTest
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
    AgentLaunchProcessTest::SetUp();
  }
};

TEST_F(AgentInteractiveTest, theWarningNamesTheRunningProgramsAndOnlyOkStarts)
{
  const std::string game = addGame("game", "galeward", "", "-a 'b c'");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess running;
  runSleeper(running, game + "/bin/game");
  const AgentTarget entry = app.targets().at(game);
  {
    BoxAnswerer cancel(2, std::string(kScreenshotDir) + "/agentRunningWarning.png");
    app.runLauncherInteractive(game, entry);
    ASSERT_EQ(cancel.texts.size(), 1u);
    EXPECT_NE(cancel.texts[0].find("Some applications are already running in game folder:\n\ngame\n\nIf you run "
                                   "launcher, some of these applications may be closed.\nRun launcher?"),
              std::string::npos)
        << cancel.texts[0];
  }
  EXPECT_FALSE(log_.contains("Running \""));
  EXPECT_FALSE(tsPathExists(game + "/launcher.record"));
  {
    BoxAnswerer ok(1);
    app.runLauncherInteractive(game, entry);
    EXPECT_EQ(ok.texts.size(), 1u);
  }
  ASSERT_TRUE(waitLauncherRecord(game));
  // An interactive start: no background argument.
  EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\n-a\nb c\nsession leader\n");
  GdkPixbuf *shot = gdk_pixbuf_new_from_file((std::string(kScreenshotDir) + "/agentRunningWarning.png").c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(gdk_pixbuf_get_width(shot), 100);
  g_object_unref(shot);
}

TEST_F(AgentInteractiveTest, onlyTheLauncherRunningStartsItWithoutAWarning)
{
  const std::string game = addGame("game", "galeward");
  // The launcher is a real program here, so that it can be seen running.
  const std::string runner = game + "/runner";
  std::string text;
  ASSERT_TRUE(tsAgentTargetText(game, "galeward", runner, "", "", text));
  TestChildProcess launcherProcess;
  runSleeper(launcherProcess, runner);
  ASSERT_TRUE(tsWriteTextFile(targetFile(game), text));
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  BoxAnswerer cancel(2);
  app.runLauncherInteractive(game, app.targets().at(game));
  EXPECT_TRUE(cancel.texts.empty());
  EXPECT_TRUE(log_.contains("Running \"" + runner + "\""));
}

TEST_F(AgentInteractiveTest, aMissingLauncherShowsFileNotFoundAndThePath)
{
  const std::string game = addGame("game", "galeward");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  AgentTarget entry = app.targets().at(game);
  ASSERT_TRUE(tsDeleteFile(launcher(game)));
  BoxAnswerer ok(1);
  app.runLauncherInteractive(game, entry);
  ASSERT_EQ(ok.texts.size(), 1u);
  EXPECT_NE(ok.texts[0].find("File not found\n" + launcher(game)), std::string::npos) << ok.texts[0];
  EXPECT_FALSE(log_.contains("Running \""));
}
} // namespace
