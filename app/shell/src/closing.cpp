// The close path: the page may refuse; once it agrees its unload runs, then the program waits a
// bounded time for the requests still running.
#include "app.hpp"

#include <chrono>

namespace kestle::main {

// ---- closing ----------------------------------------------------------------------------------------------

namespace {

void quit_when_requests_done() {
  const auto deadline = std::chrono::steady_clock::now() + kRequestsBound;
  // Answers of the last requests are delivered by the main loop, so poll it rather than block.
  auto* until = new std::chrono::steady_clock::time_point(deadline);
  g_timeout_add(
      25,
      [](gpointer data) -> gboolean {
        auto* until = static_cast<std::chrono::steady_clock::time_point*>(data);
        if (app->pool.in_flight() > 0 && std::chrono::steady_clock::now() < *until) return G_SOURCE_CONTINUE;
        delete until;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      until);
}

void unload_done() {
  if (app->unload_timer) {
    g_source_remove(app->unload_timer);
    app->unload_timer = 0;
    quit_when_requests_done();
  }
}

}  // namespace

// The page has agreed to close. Leaving it for an empty page runs its unload handlers (the last save of
// the working copy starts there); then the program waits for whatever requests are still running.
void close_page() {
  if (app->closing) return;
  app->closing = true;
  save_state_now();
  app->unload_timer = g_timeout_add(
      kUnloadBoundMs,
      [](gpointer) -> gboolean {
        app->unload_timer = 0;
        quit_when_requests_done();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  webkit_web_view_load_uri(app->view, "about:blank");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  if (app->closing) return TRUE;
  // The page may ask the author to confirm (unsaved changes); "close" follows only if it may go.
  if (webkit_web_view_get_is_web_process_responsive(app->view))
    webkit_web_view_try_close(app->view);
  else
    close_page();
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (app->closing && event == WEBKIT_LOAD_FINISHED) unload_done();
}

}  // namespace kestle::main
