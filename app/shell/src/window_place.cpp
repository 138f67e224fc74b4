// The window's size and place, remembered between runs.
#include "app.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kestle::main {

using namespace kestle::shell;

// ---- window state -----------------------------------------------------------------------------------------

void save_state_now() {
  if (app->save_timer) {
    g_source_remove(app->save_timer);
    app->save_timer = 0;
  }
  try {
    write_window_state(app->state_file, app->state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not save the window's size and place: %s\n", e.what());
  }
}

namespace {

// Moving or resizing sends many events; the file is written once things settle.
void save_state_soon() {
  if (app->save_timer) g_source_remove(app->save_timer);
  app->save_timer = g_timeout_add(
      500,
      [](gpointer) -> gboolean {
        app->save_timer = 0;
        save_state_now();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
  // Keep the size to return to: a maximised or full-screen size is not remembered as the window's own.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const auto big = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  if (app->state.maximized || app->fullscreen || (gdk && (gdk_window_get_state(gdk) & big))) return FALSE;
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  WindowState next = app->state;
  next.width = w;
  next.height = h;
  next.x = x;
  next.y = y;
  if (next != app->state) {
    app->state = next;
    save_state_soon();
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  app->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  if (maximized != app->state.maximized) {
    app->state.maximized = maximized;
    save_state_soon();
  }
  return FALSE;
}

namespace {

// A remembered place is used only when the window would still be seen on one of today's monitors.
bool on_some_monitor(int x, int y, int w, int h) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    GdkRectangle window{x, y, w, h};
    if (gdk_rectangle_intersect(&area, &window, nullptr)) return true;
  }
  return false;
}

}  // namespace

void restore_state() {
  app->state_file = window_state_file();
  app->state = read_window_state(app->state_file);
  const WindowState& s = app->state;
  int w = std::max(s.width.value_or(kWidth), kMinWidth);
  int h = std::max(s.height.value_or(kHeight), kMinHeight);
  gtk_window_set_default_size(GTK_WINDOW(app->window), w, h);
  if (s.x && s.y && on_some_monitor(*s.x, *s.y, w, h)) gtk_window_move(GTK_WINDOW(app->window), *s.x, *s.y);
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(app->window));
}

}  // namespace kestle::main
