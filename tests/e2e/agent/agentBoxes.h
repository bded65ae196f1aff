// Message boxes of the agent's end-to-end tests: the box shown on the virtual X server, its text, and a
// helper that answers every box while in scope (driven by the GTK loop the box runs).
#pragma once

#include "support/shownDialog.h"
#include "support/testWait.h"
#include "support/window/windowOnScreen.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

// The texts of every label below w, each followed by "|".
inline void collect_text(GtkWidget *w, gpointer out)
{
  if (GTK_IS_LABEL(w)) *static_cast<std::string *>(out) += std::string(gtk_label_get_text(GTK_LABEL(w))) + "|";
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), collect_text, out);
}

// Answers every box shown while in scope with `response` (1 the first button), once the server shows it
// and it has been drawn since (GTK counts it mapped before the window manager has framed and placed it),
// keeping each box's text, owner (the window it is transient for) and position; a screenshot of
// the first goes to `screenshot` when given (of the whole screen with `wholeScreen`, as a person sees it).
// A box GTK has mapped that is not on the screen kTestWaitMs later fails the test, naming the step it
// stands at, and is answered all the same: the case goes on instead of holding until ctest's time-out.
class BoxAnswerer
{
public:
  BoxAnswerer(int response, std::string screenshot = "", bool wholeScreen = false)
      : response_(response), screenshot_(std::move(screenshot)), wholeScreen_(wholeScreen)
  {
    source_ = g_timeout_add(50, &BoxAnswerer::tick, this);
  }
  ~BoxAnswerer() { g_source_remove(source_); }
  std::vector<std::string> texts;
  std::vector<GtkWindow *> owners;
  std::vector<GdkRectangle> frames; // on the screen

private:
  static gboolean tick(gpointer data)
  {
    auto *self = static_cast<BoxAnswerer *>(data);
    GtkWidget *dialog = test_shown_dialog();
    if (!dialog || g_object_get_data(G_OBJECT(dialog), "vn-test-answered")) return G_SOURCE_CONTINUE;
    if (dialog != self->waitingFor_)
    {
      self->waitingFor_ = dialog;
      self->mappedAt_ = std::chrono::steady_clock::now();
    }
    std::string text;
    if (!test_window_on_screen(dialog))
    {
      if (std::chrono::steady_clock::now() - self->mappedAt_ < std::chrono::milliseconds(kTestWaitMs))
        return G_SOURCE_CONTINUE;
      collect_text(dialog, &text);
      ADD_FAILURE() << "BoxAnswerer: box " << self->texts.size() + 1 << " [" << text << "] was mapped by GTK "
                    << kTestWaitMs << " ms ago and " << test_window_screen_step(dialog)
                    << "; answered " << self->response_ << " without its text, owner and frame";
      g_object_set_data(G_OBJECT(dialog), "vn-test-answered", GINT_TO_POINTER(1));
      gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
      return G_SOURCE_CONTINUE;
    }
    // A box answered once may still be shown until its caller takes the answer.
    g_object_set_data(G_OBJECT(dialog), "vn-test-answered", GINT_TO_POINTER(1));
    collect_text(dialog, &text);
    self->texts.push_back(text);
    self->owners.push_back(gtk_window_get_transient_for(GTK_WINDOW(dialog)));
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &frame);
    self->frames.push_back(frame);
    if (!self->screenshot_.empty())
    {
      GdkWindow *w = self->wholeScreen_ ? gdk_get_default_root_window() : gtk_widget_get_window(dialog);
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
  bool wholeScreen_;
  guint source_;
  // The box waited for, and when it was first seen mapped.
  GtkWidget *waitingFor_ = nullptr;
  std::chrono::steady_clock::time_point mappedAt_;
};

