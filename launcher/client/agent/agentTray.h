// The agent's tray icon: a status-notifier indicator (id "vnagent", titled "settings/name") whose
// attached menu the desktop's panel opens; without a panel that speaks the protocol, the indicator's own
// fallback icon. The menu is drawn from the menu model (agentMenu.h); a chosen item's number is posted to
// the agent window. An indicator that the panel's watcher has not taken some seconds after both are
// there is made again (the indicator library can lose its registration when the watcher answers before
// the library's own bus connection is ready, which a loaded machine makes likely).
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
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;
typedef struct _GtkWidget GtkWidget;

class AgentTray
{
public:
  AgentTray() = default;
  ~AgentTray() { remove(); }
  AgentTray(const AgentTray &) = delete;
  AgentTray &operator=(const AgentTray &) = delete;

  // Shows the indicator with the icon of the theme (the PNGs beside the program are searched first, for
  // a build that is not installed) once the session bus is connected; the icon and menu set meanwhile
  // are shown then. False when GTK cannot run here or there is no session bus (DBUS_SESSION_BUS_ADDRESS
  // unset; logged "No session bus: no tray icon"); a bus that cannot be reached is logged the same way
  // with its error, later.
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
  // Shown, or waiting for the bus.
  bool added() const { return indicator_ || connecting_; }

private:
  struct Connecting;
  static void onBus(GObject *source, GAsyncResult *result, void *connecting);
  static void onWatcherAppeared(GDBusConnection *bus, const char *name, const char *owner, void *tray);
  static void onWatcherVanished(GDBusConnection *bus, const char *name, void *tray);
  static void onConnectionChanged(AppIndicator *indicator, int connected, void *tray);
  static int onRegisterTimeout(void *tray);
  void show(GDBusConnection *bus);
  void makeIndicator();
  void dropIndicator();
  void attachMenu(const std::vector<AgentMenuItem> &model);
  void awaitRegistration();
  void stopRegisterTimer();

  Connecting *connecting_ = nullptr; // the bus request while it runs
  GDBusConnection *bus_ = nullptr;   // held while the indicator is shown
  std::vector<AgentMenuItem> pendingMenu_; // the menu set while the bus request runs
  AppIndicator *indicator_ = nullptr;
  GtkWidget *menu_ = nullptr;
  std::string shownIcon_;
  std::string shownModel_; // the model of the menu shown, as text
  std::vector<AgentMenuItem> shownMenu_; // that model, to attach to an indicator made again
  unsigned watcherWatch_ = 0;   // the watch of the panel's watcher on the bus
  bool watcherPresent_ = false; // the watcher has an owner
  bool registered_ = false;     // the watcher took the indicator
  unsigned registerTimer_ = 0;  // the wait for the watcher to take the indicator
  unsigned registerWaitMs_ = 0; // the next such wait: doubled after each new indicator
};

// The GtkMenu of the model (floating reference); activating an item posts its number to the agent window.
GtkWidget *agent_build_gtk_menu(const std::vector<AgentMenuItem> &model);
