// The agent's settings window ("Details..." in the tray menu): program name, version, copyright and
// description, the language and check-interval lists, the registered games (a link that starts each
// game's launcher, a button that stops background updates for it, the time of its last check and
// whether it failed) and a link to the log folder. Only OK applies and saves the lists; Escape and the
// close box apply nothing.
//
//   SettingsWindow window;
//   window.open(app.targets());   // shows it, or only refreshes its copy while it is open
//
// UI thread only. The window talks to the agent through send_to_agent_window: 0x8005 (remove a target),
// 0x8006 (start a launcher, this window as owner), 0x8007 (open the log folder); a changed interval is
// posted as 0x8003.
#pragma once

#include "agent/agentTarget.h"
#include "agent/agentWindow.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

class SettingsWindow : public AgentWindow
{
public:
  // Control ids of onCommand.
  enum : unsigned
  {
    ID_OK = 1,
    ID_DELETE_FIRST = 100, // the delete button of target row n is ID_DELETE_FIRST + n
  };

  ~SettingsWindow() override;

  // Takes a copy of the targets; makes and shows the window unless it exists (then only the copy
  // changes, the rows stay as they are). False without a display.
  bool open(const AgentTargetMap &targets);

  // Builds and shows the window: a GTK window, not resizable, centred, titled "settings/name". The
  // games' rows scroll where the whole window would not fit the screen's work area.
  bool onCreate() override;
  void onDestroy() override;
  // A click (code 0): ID_OK applies both lists, saves the settings (a failure is told in a box) and
  // closes the window; a delete button asks confirmRemoveTarget for its row's target.
  void onCommand(unsigned code, unsigned id, intptr_t control) override;
  // Escape closes the window without applying anything.
  void onKeyDown(uintptr_t key, intptr_t flags) override;
  // The "activate-link" of a link label: "logs" sends 0x8007, "target:<n>" sends 0x8006 with row n's
  // folder and this window as owner. True when the link was one of ours.
  bool onLink(const std::string &uri);

  // Asks ("mb/del_target", the folder, "?", OK and Cancel); on OK, when it is the window's last target,
  // applies the lists and saves first (the agent ends once no target is left), then sends 0x8005, drops
  // the target from the copy and rebuilds the rows in the same space (the window keeps its size).
  void confirmRemoveTarget(const std::string &folder);

  // Applies the selected language (the texts are reloaded when it changed) and interval (0x8003 is
  // posted when it changed).
  void applyLanguage();
  void applyInterval();

  // The window's copy of the targets.
  const AgentTargetMap &targets() const { return targets_; }
  // The widgets tests look at and click (null while the window does not exist).
  GtkWidget *languageCombo() const { return languageCombo_; }
  GtkWidget *intervalCombo() const { return intervalCombo_; }
  GtkWidget *rowsBox() const { return rows_; }
  GtkWidget *okButton() const { return ok_; }

private:
  // Saves the settings; when that fails the window says so and why ("mb/settings_not_saved", the file
  // and the system's reason) in a box of its own: the new values stay for this run, the old file is
  // kept.
  void saveSettings();
  void buildRows();
  GtkWidget *makeLink(const std::string &text, const std::string &uri);

  AgentTargetMap targets_;
  std::vector<std::string> rowFolders_; // the folder of each target row, in row order
  GtkWidget *languageCombo_ = nullptr;
  GtkWidget *intervalCombo_ = nullptr;
  GtkWidget *rows_ = nullptr;
  GtkWidget *rowsScroll_ = nullptr; // holds rows_
  GtkWidget *ok_ = nullptr;
};

// The 16×9 flag of the language row ("English" or "Russian"); a new reference, null for another name.
GdkPixbuf *agent_language_flag(const std::string &language);
