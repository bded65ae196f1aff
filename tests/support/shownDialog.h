// The message box (GtkDialog) this process shows on the screen, for tests that answer or read one.
#pragma once

#include <gtk/gtk.h>

// The last mapped dialog among the top-level windows, or null.
inline GtkWidget *test_shown_dialog()
{
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}
