// The agent's tray icon: a status-notifier indicator (id "vnagent", titled "settings/name") whose
// attached menu the desktop's panel opens; without a panel that speaks the protocol, the indicator's own
// fallback icon. The menu is drawn from the menu model (agentMenu.h); a chosen item's number is posted to
// the agent window.
//
//   AgentTray tray;
//   tray.add("vnagent-tray");                  // at the end of the agent window's creation
//   tray.setMenu(agent_menu_model(targets));   // whenever the model changed
//   tray.remove();                             // when the agent window goes
//
// UI thread only.
#pragma once

#include "agent/agentMenu.h"

#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

class AgentTray
{
public:
  AgentTray() = default;
  ~AgentTray() { remove(); }
  AgentTray(const AgentTray &) = delete;
  AgentTray &operator=(const AgentTray &) = delete;

  // Shows the indicator with the icon of the theme (the PNGs beside the program are searched first, for
  // a build that is not installed). False when GTK cannot run here or there is no session bus
  // (DBUS_SESSION_BUS_ADDRESS unset; logged "No session bus: no tray icon").
  bool add(const std::string &icon);
  // Withdraws the indicator; nothing when there is none.
  void remove();
  // Shows another icon; remembered as the one shown.
  void setIcon(const std::string &icon);
  const std::string &shownIcon() const { return shownIcon_; }
  // Replaces the attached menu by one drawn from the model, unless the model equals the one shown.
  void setMenu(const std::vector<AgentMenuItem> &model);
  // The attached menu (a GtkMenu; null before setMenu), for tests that open it.
  GtkWidget *menu() const { return menu_; }
  bool added() const { return indicator_ != nullptr; }

private:
  AppIndicator *indicator_ = nullptr;
  GtkWidget *menu_ = nullptr;
  std::string shownIcon_;
  std::string shownModel_; // the model of the menu shown, as text
};

// The GtkMenu of the model (floating reference); activating an item posts its number to the agent window.
GtkWidget *agent_build_gtk_menu(const std::vector<AgentMenuItem> &model);
