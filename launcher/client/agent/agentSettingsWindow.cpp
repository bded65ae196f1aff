/*
 * Shows the settings window: two lists for language and interval, one row for each game folder, a
 * logs link and an OK button. GTK signals are turned into the window's own messages or a link
 * call, and the handlers then change the shared settings or tell the agent window what to do. List
 * choices take effect only on OK, or when the last folder is removed; Escape closes without
 * applying them. Rows, links and remove buttons are tied together by the position of a folder in
 * rowFolders_, which is rebuilt together with the rows.
 */
#include "agent/agentSettingsWindow.h"
#include "agent/agentApp.h"
#include "agent/agentDate.h"
#include "agent/agentLocale.h"
#include "agent/agentMenu.h"
#include "agent/agentSettings.h"
#include "agent/agentVersion.h"

#include "engine2/osApiWrappers/guiWorkArea.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The position here is also the row in the language list, and applyLanguage maps it back.
// kLanguageTexts must keep the same order.
constexpr const char *kLanguages[] = {"English", "Russian"};
constexpr const char *kLanguageTexts[] = {"English", "Русский"};
constexpr int kColumnChars = 70;
// A folder link fits the column: its text is shortened to this many characters.
constexpr size_t kSettingsPathChars = 64;
// Escape from GTK is passed on under this code, the one onKeyDown compares with.
constexpr unsigned kVirtualKeyEscape = 0x1B;
// However many games there are, the list keeps room for this many lines in view.
constexpr int kMinShownRows = 3;

// The rows of the interval list: the table's rows that have a text, in table order.
std::vector<const AgentSettings::Interval *> interval_rows()
{
  // Both the filling of the list and applyInterval use this function, so a row number means the
  // same interval in both. The row left out, "30m", shifts the later ones: "31m" is row 3 here but
  // 4 in the table.
  std::vector<const AgentSettings::Interval *> rows;
  for (int i = 0; i < AgentSettings::INTERVAL_COUNT; ++i)
    if (AgentSettings::INTERVALS[i].localeKey) rows.push_back(&AgentSettings::INTERVALS[i]);
  return rows;
}

void fill(GdkPixbuf *p, int x, int y, int w, int h, uint32_t rgba)
{
  // A sub-pixbuf shares its pixels with the parent, so filling it paints into p and the unref
  // drops only the view. The rectangle must lie inside p.
  GdkPixbuf *part = gdk_pixbuf_new_subpixbuf(p, x, y, w, h);
  gdk_pixbuf_fill(part, rgba);
  g_object_unref(part);
}

gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer self)
{
  // FALSE lets GTK go on with other keys, such as Tab and Enter; TRUE below ends the handling of
  // Escape.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<SettingsWindow *>(self)->dispatch(AGENT_WM_KEYDOWN, kVirtualKeyEscape, 0);
  return TRUE;
}

gboolean on_link(GtkLabel *, gchar *uri, gpointer self)
{
  // TRUE tells GTK the link is dealt with; on FALSE it would try to open the address itself.
  return static_cast<SettingsWindow *>(self)->onLink(uri) ? TRUE : FALSE;
}

void on_clicked(GtkButton *button, gpointer self)
{
  // One handler serves OK and the remove buttons; the number stored on the button when it was made
  // tells them apart.
  const unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "vn-id"));
  static_cast<SettingsWindow *>(self)->dispatch(AGENT_WM_COMMAND, id, 0);
}

GtkWidget *label(const std::string &text)
{
  GtkWidget *l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}
// The agent's own icon: "vnagent.png" beside the program (a build not installed), else "vnagent" of the
// icon theme, else the theme's update icon.
GtkWidget *program_icon()
{
  const std::string beside = tsSysPathJoin(tsSysPathGetParent(tsGetExePath()), "vnagent.png");
  if (tsPathExists(beside)) return gtk_image_new_from_file(beside.c_str());
  const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "vnagent");
  return gtk_image_new_from_icon_name(themed ? "vnagent" : "system-software-update", GTK_ICON_SIZE_DIALOG);
}
} // namespace

// The caller owns the returned pixbuf and must unref it. A name other than the two handled gives
// null.
GdkPixbuf *agent_language_flag(const std::string &language)
{
  // A new pixbuf's pixels are not initialised, so the fills of each flag have to cover the full 16
  // by 9: three stripes of three rows, or a ground painted first.
  GdkPixbuf *flag = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 9);
  if (language == "Russian")
  {
    fill(flag, 0, 0, 16, 3, 0xffffffff);
    fill(flag, 0, 3, 16, 3, 0x0039a6ff);
    fill(flag, 0, 6, 16, 3, 0xd52b1eff);
  }
  else if (language == "English")
  {
    // Painted back to front: the blue ground, a white cross on columns 6 to 9 and rows 3 to 5,
    // then a red one on columns 7 and 8 and row 4, which leaves a white edge one pixel wide.
    fill(flag, 0, 0, 16, 9, 0x012169ff);
    fill(flag, 6, 0, 4, 9, 0xffffffff);
    fill(flag, 0, 3, 16, 3, 0xffffffff);
    fill(flag, 7, 0, 2, 9, 0xc8102eff);
    fill(flag, 0, 4, 16, 1, 0xc8102eff);
  }
  else
  {
    g_object_unref(flag);
    return nullptr;
  }
  return flag;
}

SettingsWindow::~SettingsWindow()
{
  // Called here because virtual calls made from a base class destructor no longer reach this
  // class's overrides.
  destroy();
}

bool SettingsWindow::open(const AgentTargetMap &targets)
{
  // Copied before the window is created, since onCreate reads targets_ for the label and the rows.
  // The window then works on its own copy, which confirmRemoveTarget keeps in step.
  targets_ = targets;
  return create(nullptr);
}

bool SettingsWindow::onCreate()
{
  GtkWindow *window = GTK_WINDOW(widget());
  gtk_window_set_title(window, agent_text("settings/name"));
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  g_signal_connect(widget(), "key-press-event", G_CALLBACK(on_key_press), this);

  GtkWidget *grid = gtk_grid_new();
  g_object_set(grid, "margin", 16, "row-spacing", 8, "column-spacing", 16, nullptr);
  gtk_container_add(GTK_CONTAINER(window), grid);

  // Header: icon; name, version, copyright, a blank line, description.
  GtkWidget *icon = program_icon();
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), icon, 0, 0, 1, 1);
  const std::string header = std::string(agent_text("settings/name")) + " " + AGENT_VERSION + "   " +
                             agent_text("settings/copyright") + "\n\n" + agent_text("settings/desc");
  GtkWidget *headerText = label(header);
  gtk_label_set_line_wrap(GTK_LABEL(headerText), TRUE);
  gtk_label_set_width_chars(GTK_LABEL(headerText), kColumnChars);
  gtk_label_set_max_width_chars(GTK_LABEL(headerText), kColumnChars);
  gtk_widget_set_margin_bottom(headerText, 8);
  gtk_grid_attach(GTK_GRID(grid), headerText, 1, 0, 1, 1);

  // Language: the two rows with their flags, the current one selected.
  GtkListStore *languages = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
  // Row 0, English, stays selected if the stored language matches neither name.
  int current = 0;
  for (int i = 0; i < 2; ++i)
  {
    GdkPixbuf *flag = agent_language_flag(kLanguages[i]);
    gtk_list_store_insert_with_values(languages, nullptr, -1, 0, flag, 1, kLanguageTexts[i], -1);
    // The list store holds its own reference to the flag, so the one from agent_language_flag is
    // dropped here.
    g_object_unref(flag);
    if (agent_settings().language() == kLanguages[i]) current = i;
  }
  languageCombo_ = gtk_combo_box_new_with_model(GTK_TREE_MODEL(languages));
  // The combo box keeps the model alive from here on.
  g_object_unref(languages);
  GtkCellRenderer *flagCell = gtk_cell_renderer_pixbuf_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(languageCombo_), flagCell, FALSE);
  gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(languageCombo_), flagCell, "pixbuf", 0);
  GtkCellRenderer *textCell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(languageCombo_), textCell, TRUE);
  gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(languageCombo_), textCell, "text", 1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(languageCombo_), current);

  // Interval: the ten rows, the one of the current setting selected.
  intervalCombo_ = gtk_combo_box_text_new();
  const auto rows = interval_rows();
  for (size_t i = 0; i < rows.size(); ++i)
  {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(intervalCombo_), agent_text(rows[i]->localeKey));
    // checkIntervalName returns only names of rows that have a text, so exactly one row matches
    // and the list is never left without a selection.
    if (strcmp(rows[i]->name, agent_settings().checkIntervalName()) == 0)
      gtk_combo_box_set_active(GTK_COMBO_BOX(intervalCombo_), static_cast<int>(i));
  }

  // The header took grid row 0; each block below takes the next one through row++.
  int row = 1;
  const std::pair<const char *, GtkWidget *> lists[] = {{"settings/language", languageCombo_},
                                                         {"settings/interval", intervalCombo_}};
  for (const auto &[key, combo] : lists)
  {
    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *name = label(agent_text(key));
    gtk_widget_set_hexpand(name, TRUE);
    gtk_box_pack_start(GTK_BOX(line), name, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(line), combo, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), line, 1, row++, 1, 1);
  }

  // The targets: a label, then the rows.
  GtkWidget *targetsLabel = label(agent_text(targets_.empty() ? "settings/targets_none" : "settings/targets"));
  gtk_label_set_line_wrap(GTK_LABEL(targetsLabel), TRUE);
  gtk_widget_set_margin_top(targetsLabel, 8);
  gtk_grid_attach(GTK_GRID(grid), targetsLabel, 1, row++, 1, 1);
  rows_ = gtk_grid_new();
  g_object_set(rows_, "row-spacing", 2, "column-spacing", 6, nullptr);
  // The games scroll once the window would not fit the screen's work area.
  rowsScroll_ = gtk_scrolled_window_new(nullptr, nullptr);
  gui_propagate_natural_size(GTK_SCROLLED_WINDOW(rowsScroll_));
  gtk_container_add(GTK_CONTAINER(rowsScroll_), rows_);
  gtk_grid_attach(GTK_GRID(grid), rowsScroll_, 1, row++, 1, 1);
  // Needs rows_ to exist and has to come before the window is fitted to the screen, because the
  // measured height depends on the rows.
  buildRows();

  // Logs link with the folder icon, and OK on the same line.
  GtkWidget *bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_top(bottom, 16);
  gtk_box_pack_start(GTK_BOX(bottom), gtk_image_new_from_icon_name("folder", GTK_ICON_SIZE_MENU), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bottom), makeLink(agent_text("settings/logs"), "logs"), FALSE, FALSE, 0);
  ok_ = gtk_button_new_with_label(agent_text("settings/ok"));
  g_object_set_data(G_OBJECT(ok_), "vn-id", GUINT_TO_POINTER(ID_OK));
  g_signal_connect(ok_, "clicked", G_CALLBACK(on_clicked), this);
  gtk_widget_set_size_request(ok_, 96, -1);
  gtk_box_pack_end(GTK_BOX(bottom), ok_, FALSE, FALSE, 0);
  gtk_grid_attach(GTK_GRID(grid), bottom, 0, row++, 2, 1);
  // GTK accepts only a widget marked this way as the window's default, the one Enter activates.
  gtk_widget_set_can_default(ok_, TRUE);
  gtk_window_set_default(window, ok_);

  // Measured with its content shown, before the window itself is.
  gtk_widget_show_all(grid);
  gui_fit_work_area(window, GTK_SCROLLED_WINDOW(rowsScroll_), kMinShownRows * gui_line_height(rows_));
  gtk_widget_show_all(widget());
  // Without this GTK would give the first focus to the first widget that can take it.
  gtk_widget_grab_focus(ok_);
  return true;
}

GtkWidget *SettingsWindow::makeLink(const std::string &text, const std::string &uri)
{
  // Folder names may contain characters with a meaning in markup, such as an ampersand, which
  // would make the label's markup invalid. The uri is inserted as it is, so callers must pass
  // plain text such as "logs" or "target:3".
  char *escaped = g_markup_escape_text(text.c_str(), -1);
  const std::string markup = "<a href=\"" + uri + "\">" + escaped + "</a>";
  g_free(escaped);
  GtkWidget *link = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(link), markup.c_str());
  gtk_label_set_xalign(GTK_LABEL(link), 0);
  g_signal_connect(link, "activate-link", G_CALLBACK(on_link), this);
  return link;
}

void SettingsWindow::buildRows()
{
  // Emptied together with the rows, because the links and buttons made below refer to folders by
  // their position in this list.
  rowFolders_.clear();
  int line = 0;
  for (const auto &[folder, target] : targets_)
  {
    // Taken before the push, so it is the position the folder is about to get: 0 for the first.
    const unsigned index = static_cast<unsigned>(rowFolders_.size());
    rowFolders_.push_back(folder);
    GtkWidget *icon = target.icon ? gtk_image_new_from_pixbuf(target.icon.get()) : gtk_image_new();
    gtk_widget_set_size_request(icon, 16, 16);
    gtk_grid_attach(GTK_GRID(rows_), icon, 0, line, 1, 1);

    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    // The link carries the position, not the path: the shown text may be shortened and could not
    // be turned back into a folder.
    gtk_box_pack_start(GTK_BOX(row), makeLink(agent_shorten_path(folder, kSettingsPathChars), "target:" + std::to_string(index)),
                       FALSE, FALSE, 0);
    GtkWidget *remove = gtk_button_new_from_icon_name("edit-delete", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(remove), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(remove, agent_text("settings/stop_check"));
    // onCommand subtracts ID_DELETE_FIRST again, so the third folder's button sends
    // ID_DELETE_FIRST + 2 and finds entry 2.
    g_object_set_data(G_OBJECT(remove), "vn-id", GUINT_TO_POINTER(ID_DELETE_FIRST + index));
    g_signal_connect(remove, "clicked", G_CALLBACK(on_clicked), this);
    gtk_box_pack_start(GTK_BOX(row), remove, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(rows_), row, 1, line++, 1, 1);

    if (target.lastCheck)
    {
      // A check that got no answer says so: the time alone would read as if the game were up to date.
      const char *key = target.lastCheckFailed ? "settings/last_check_failed" : "settings/last_check";
      const std::string text = std::string(agent_text(key)) + " " + agent_format_date_time(target.lastCheck);
      char *escaped = g_markup_escape_text(text.c_str(), -1);
      GtkWidget *last = gtk_label_new(nullptr);
      gtk_label_set_markup(GTK_LABEL(last), (std::string("<small>") + escaped + "</small>").c_str());
      g_free(escaped);
      gtk_label_set_xalign(GTK_LABEL(last), 0);
      gtk_widget_set_margin_bottom(last, 4);
      gtk_grid_attach(GTK_GRID(rows_), last, 1, line++, 1, 1);
    }
  }
  // GTK 3 widgets start hidden, and after a removal the rows are made in a window that is already
  // shown.
  gtk_widget_show_all(rows_);
}

void SettingsWindow::onDestroy()
{
  // The widgets go with the window. applyLanguage and applyInterval test their list pointers for
  // null, so a late call does nothing.
  languageCombo_ = intervalCombo_ = rows_ = rowsScroll_ = ok_ = nullptr;
  rowFolders_.clear();
}

void SettingsWindow::onCommand(unsigned code, unsigned id, intptr_t)
{
  if (code != 0) return;
  if (id == ID_OK)
  {
    // Both lists are applied before saving, because save writes what the settings object holds at
    // that moment.
    applyLanguage();
    applyInterval();
    saveSettings(); // the window closes all the same
    post_agent_message(handle(), AGENT_WM_CLOSE, 0, 0);
  }
  else if (id >= ID_DELETE_FIRST && id - ID_DELETE_FIRST < rowFolders_.size())
  {
    // A copy, because confirmRemoveTarget rebuilds rowFolders_ and a reference into it would
    // dangle. The range test above compares with ID_DELETE_FIRST before subtracting, so the
    // unsigned difference cannot wrap.
    const std::string folder = rowFolders_[id - ID_DELETE_FIRST];
    confirmRemoveTarget(folder);
  }
}

void SettingsWindow::onKeyDown(uintptr_t key, intptr_t)
{
  if (key == kVirtualKeyEscape) post_agent_message(handle(), AGENT_WM_CLOSE, 0, 0);
}

bool SettingsWindow::onLink(const std::string &uri)
{
  if (uri == "logs")
  {
    send_to_agent_window(AGENT_MSG_OPEN_LOGS, 0, 0);
    return true;
  }
  if (uri.rfind("target:", 0) != 0) return false;
  // Skips the seven characters of "target:", so "target:12" gives 12.
  const unsigned long index = strtoul(uri.c_str() + 7, nullptr, 10);
  // A position with no folder still counts as handled; returning false would make GTK try to open
  // "target:..." as an address.
  if (index >= rowFolders_.size()) return true;
  const std::string folder = rowFolders_[index]; // stays valid while the start's boxes run
  // The window travels as an integer, so it is first cast to AgentWindow, the type the receiver
  // has to cast it back to; a base class pointer need not equal this. The folder pointer is good
  // only until this method returns.
  send_to_agent_window(AGENT_MSG_RUN_LAUNCHER, reinterpret_cast<uintptr_t>(static_cast<AgentWindow *>(this)),
                       reinterpret_cast<intptr_t>(folder.c_str()));
  return true;
}

// The folder must not refer into targets_ or rowFolders_, since both are changed while it is still
// in use.
void SettingsWindow::confirmRemoveTarget(const std::string &folder)
{
  const std::string text = std::string(agent_text("mb/del_target")) + "\n" + folder + "?";
  if (os_message_box(text.c_str(), agent_text("settings/name"), GUI_MB_OK_CANCEL | GUI_MB_ICON_QUESTION,
                     widget()) != GUI_MB_BUTTON_1)
    return;
  if (!handle()) return; // closed while the box was up
  if (targets_.size() == 1)
  {
    // The agent ends once its last target is gone: the lists count as confirmed.
    applyLanguage();
    applyInterval();
    saveSettings();
  }
  send_to_agent_window(AGENT_MSG_REMOVE_TARGET, 0, reinterpret_cast<intptr_t>(folder.c_str()));
  targets_.erase(folder);
  // The rows are made again in the space they had: the window keeps its size.
  GtkAllocation space;
  // Read before the old rows are destroyed, while the grid still has its full height. The width
  // stays free at -1.
  gtk_widget_get_allocation(rows_, &space);
  gtk_widget_set_size_request(rows_, -1, space.height);
  GList *children = gtk_container_get_children(GTK_CONTAINER(rows_));
  // Destroying a widget takes it out of the grid, so the loop runs over the separate list GTK
  // returned. g_list_free then releases only that list.
  for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  buildRows();
}

// A failure is shown to the user but not returned, so callers carry on and the new values remain
// in force in memory.
void SettingsWindow::saveSettings()
{
  std::string why;
  if (agent_settings().save(&why)) return;
  const std::string text = std::string(agent_text("mb/settings_not_saved")) + "\n" + why;
  os_message_box(text.c_str(), agent_text("settings/name"), GUI_MB_OK | GUI_MB_ICON_ERROR, widget());
}

void SettingsWindow::applyLanguage()
{
  if (!languageCombo_) return;
  const int row = gtk_combo_box_get_active(GTK_COMBO_BOX(languageCombo_));
  // -1 means nothing is selected. An unchanged language returns here too and spares loading the
  // texts again.
  if (row < 0 || row > 1 || agent_settings().language() == kLanguages[row]) return;
  agent_settings().setLanguage(kLanguages[row]);
  // Runs after setLanguage, so the texts are set up with the new language already in the settings.
  agent_init_locale();
}

void SettingsWindow::applyInterval()
{
  if (!intervalCombo_) return;
  const int row = gtk_combo_box_get_active(GTK_COMBO_BOX(intervalCombo_));
  const auto rows = interval_rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
  // Comparing names means that an interval outside the table, shown as "default", keeps its stored
  // value while the list is left alone. The agent window is told only about a real change.
  if (strcmp(rows[row]->name, agent_settings().checkIntervalName()) == 0) return;
  agent_settings().setCheckIntervalName(rows[row]->name);
  post_to_agent_window(AGENT_MSG_INTERVAL_CHANGED, 0, 0);
}
