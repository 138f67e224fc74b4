#pragma once
// What the parts of the desktop program share: the one application record and the entry points by
// which the window, the menu, the scheme, the picker, the window state and the close path reach one
// another. Everything here runs on GTK's main thread unless it says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge.hpp"
#include "request_pool.hpp"
#include "window_state.hpp"

namespace kestle::main {

inline constexpr int kWidth = 1180, kHeight = 820;
inline constexpr int kMinWidth = 720, kMinHeight = 520;
// How long closing waits for the page's unload to finish and for requests still running.
inline constexpr guint kUnloadBoundMs = 3000;
inline constexpr auto kRequestsBound = std::chrono::seconds(10);

struct App {
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  WebKitWebView* view = nullptr;
  // Makes the string values that answer the page's calls: the context of the first message received,
  // since a context of the program's own made before the web view starts stops the view from loading.
  JSCContext* js = nullptr;
  shell::RequestPool pool;

  std::filesystem::path state_file;
  shell::WindowState state;
  guint save_timer = 0;
  bool fullscreen = false;

  bool closing = false;
  guint unload_timer = 0;
};

// The one application, made by main() before the window.
extern App* app;

// Diagnostics are on while KESTLE_DEBUG is set to valid UTF-8 text, whatever the text.
bool diagnostics_on();

// The page's door (door.cpp): answers a call with the text the bridge resolves or rejects it with
// (the reply is released), and the handler of every call the page makes.
void answer(WebKitScriptMessageReply* reply, const std::string& text);
gboolean dispatch_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer);

// The file picker (picker.cpp): shows the native chooser and answers with the chosen path(s) or null.
void open_picker(const shell::OpenCall& call, WebKitScriptMessageReply* reply);

// The program's own scheme (scheme.cpp): serves the embedded front end, and keeps the view on it.
void serve(WebKitURISchemeRequest* request, gpointer);
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

// The menu bar (menu.cpp); custom items are forwarded to the page as "menu" events.
GtkWidget* build_menu(GtkAccelGroup* accels);

// The window's size and place (window_place.cpp), remembered between runs.
void restore_state();
void save_state_now();
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer);
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer);

// The close path (closing.cpp): the page may refuse; once it agrees its unload runs, then the
// program waits a bounded time for requests still running.
void close_page();
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer);

}  // namespace kestle::main
