#include "agent/agentTray.h"
#include "agent/agentApp.h"
#include "agent/agentLocale.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <stdlib.h>

#include <algorithm>

namespace
{
// The well-known bus name of the panel's status-notifier watcher.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
// How long the watcher may take to take a new indicator before it is made again; doubled each time.
constexpr unsigned kFirstRegisterWaitMs = 5000, kLongestRegisterWaitMs = 60000;

void on_activate(GtkMenuItem *item, gpointer)
{
  const unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vn-id"));
  if (id) post_to_agent_window(id, 0, 0);
}

// Everything the drawn menu shows, to tell whether it must be drawn again.
void describe(const std::vector<AgentMenuItem> &model, std::string &out)
{
  for (const AgentMenuItem &item : model)
  {
    out += std::to_string(item.kind) + " " + std::to_string(item.id) + " " + item.text + " " +
           std::to_string(reinterpret_cast<uintptr_t>(item.icon.get())) + "\n";
    if (item.kind == AgentMenuItem::SUBMENU)
    {
      out += "{\n";
      describe(item.items, out);
      out += "}\n";
    }
  }
}

GtkWidget *menu_item(const AgentMenuItem &item)
{
  if (item.kind == AgentMenuItem::SEPARATOR) return gtk_separator_menu_item_new();
  // The image menu item is the one whose image the indicator exports.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget *w = gtk_image_menu_item_new_with_label(item.text.c_str());
  if (item.icon)
  {
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(w), gtk_image_new_from_pixbuf(item.icon.get()));
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(w), TRUE);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (item.kind == AgentMenuItem::SUBMENU)
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), agent_build_gtk_menu(item.items));
  else
  {
    g_object_set_data(G_OBJECT(w), "vn-id", GUINT_TO_POINTER(item.id));
    g_signal_connect(w, "activate", G_CALLBACK(on_activate), nullptr);
  }
  return w;
}
} // namespace

GtkWidget *agent_build_gtk_menu(const std::vector<AgentMenuItem> &model)
{
  GtkWidget *menu = gtk_menu_new();
  for (const AgentMenuItem &item : model) gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(item));
  gtk_widget_show_all(menu);
  return menu;
}

// The bus request of add(): its callback may come after the tray was removed or destroyed, which clears
// `tray`.
struct AgentTray::Connecting
{
  AgentTray *tray;
};

void AgentTray::onBus(GObject *, GAsyncResult *result, gpointer data)
{
  auto *connecting = static_cast<Connecting *>(data);
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_finish(result, &error);
  AgentTray *tray = connecting->tray;
  delete connecting;
  if (tray)
  {
    tray->connecting_ = nullptr;
    if (bus)
      tray->show(bus);
    else
      logdbg("No session bus: no tray icon (%s)", error->message);
  }
  else if (bus)
    g_object_unref(bus);
  if (error) g_error_free(error);
}

bool AgentTray::add(const std::string &icon)
{
  if (indicator_ || connecting_) return true;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Without a session bus GLib would start one for the display (autolaunch), which outlives the agent
  // and that no panel listens on.
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address)
  {
    logdbg("No session bus: no tray icon");
    return false;
  }
  // The indicator is made once the bus connection is up: an indicator made earlier can see the panel's
  // watcher appear before it has its own connection, and then never registers.
  shownIcon_ = icon;
  connecting_ = new Connecting{this};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &AgentTray::onBus, connecting_);
  return true;
}

void AgentTray::show(GDBusConnection *bus)
{
  bus_ = bus;
  registerWaitMs_ = kFirstRegisterWaitMs;
  makeIndicator();
  attachMenu(pendingMenu_);
  pendingMenu_.clear();
  watcherWatch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 &AgentTray::onWatcherAppeared, &AgentTray::onWatcherVanished,
                                                 this, nullptr);
}

void AgentTray::makeIndicator()
{
  registered_ = false;
  indicator_ = app_indicator_new("vnagent", shownIcon_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&AgentTray::onConnectionChanged),
                   this);
  // An uninstalled build: the icons lie beside the program.
  const std::string beside = tsSysPathGetParent(tsGetExePath());
  if (tsPathExists(tsSysPathJoin(beside, shownIcon_ + ".png")))
    app_indicator_set_icon_theme_path(indicator_, beside.c_str());
  app_indicator_set_title(indicator_, agent_text("settings/name"));
  app_indicator_set_icon_full(indicator_, shownIcon_.c_str(), agent_text("settings/name"));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void AgentTray::dropIndicator()
{
  g_signal_handlers_disconnect_by_data(indicator_, this);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  indicator_ = nullptr;
  menu_ = nullptr; // the indicator held the menu's reference
  shownModel_.clear();
}

void AgentTray::onWatcherAppeared(GDBusConnection *, const char *, const char *, gpointer data)
{
  auto *tray = static_cast<AgentTray *>(data);
  tray->watcherPresent_ = true;
  tray->awaitRegistration();
}

void AgentTray::onWatcherVanished(GDBusConnection *, const char *, gpointer data)
{
  // The indicator registers again by itself when a watcher comes back.
  auto *tray = static_cast<AgentTray *>(data);
  tray->watcherPresent_ = false;
  tray->stopRegisterTimer();
}

void AgentTray::onConnectionChanged(AppIndicator *, gboolean connected, gpointer data)
{
  auto *tray = static_cast<AgentTray *>(data);
  tray->registered_ = connected;
  if (connected)
    tray->stopRegisterTimer();
  else
    tray->awaitRegistration();
}

void AgentTray::awaitRegistration()
{
  if (registered_ || !watcherPresent_ || registerTimer_) return;
  registerTimer_ = g_timeout_add(registerWaitMs_, &AgentTray::onRegisterTimeout, this);
}

void AgentTray::stopRegisterTimer()
{
  if (registerTimer_) g_source_remove(registerTimer_);
  registerTimer_ = 0;
}

gboolean AgentTray::onRegisterTimeout(gpointer data)
{
  auto *tray = static_cast<AgentTray *>(data);
  tray->registerTimer_ = 0;
  if (tray->registered_ || !tray->watcherPresent_ || !tray->indicator_) return G_SOURCE_REMOVE;
  logdbg("The panel did not take the tray icon in %u s: made again", tray->registerWaitMs_ / 1000);
  const std::vector<AgentMenuItem> menu = tray->shownMenu_;
  // Such an indicator keeps references to itself that nothing will drop, and its item stays exported on
  // the bus under the id the new one needs: disposed here, it withdraws them.
  AppIndicator *lost = tray->indicator_;
  g_object_ref(lost);
  tray->dropIndicator();
  g_object_run_dispose(G_OBJECT(lost));
  g_object_unref(lost);
  tray->makeIndicator();
  tray->attachMenu(menu);
  tray->registerWaitMs_ = std::min(tray->registerWaitMs_ * 2, kLongestRegisterWaitMs);
  tray->awaitRegistration();
  return G_SOURCE_REMOVE;
}

void AgentTray::remove()
{
  if (connecting_) connecting_->tray = nullptr;
  connecting_ = nullptr;
  pendingMenu_.clear();
  shownIcon_.clear();
  if (!indicator_) return;
  stopRegisterTimer();
  g_bus_unwatch_name(watcherWatch_);
  watcherWatch_ = 0;
  watcherPresent_ = false;
  dropIndicator();
  shownMenu_.clear();
  g_object_unref(bus_);
  bus_ = nullptr;
}

void AgentTray::setIcon(const std::string &icon)
{
  if (indicator_) app_indicator_set_icon_full(indicator_, icon.c_str(), agent_text("settings/name"));
  if (indicator_ || connecting_) shownIcon_ = icon;
}

void AgentTray::setMenu(const std::vector<AgentMenuItem> &model)
{
  if (connecting_) pendingMenu_ = model;
  if (indicator_) attachMenu(model);
}

void AgentTray::attachMenu(const std::vector<AgentMenuItem> &model)
{
  std::string text;
  describe(model, text);
  if (menu_ && text == shownModel_) return;
  shownModel_ = text;
  shownMenu_ = model;
  menu_ = agent_build_gtk_menu(model);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
}
