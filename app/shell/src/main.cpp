// The desktop program: one GTK window whose web view shows the embedded front end, the application menu,
// and the door through which the page reaches the core. This file builds the view and the window and
// starts the program; the parts it wires together are declared in app.hpp.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>

#include "app.hpp"
#include "assets.hpp"
#include "base/heap.hpp"
#include "bridge.hpp"
#include "downloads.hpp"
#include "startup.hpp"

namespace kestle::main {

App* app = nullptr;

bool diagnostics_on() {
  const char* v = std::getenv("KESTLE_DEBUG");
  return v && g_utf8_validate(v, -1, nullptr);
}

namespace {

namespace fs = std::filesystem;
using namespace kestle::shell;

// ---- start-up ---------------------------------------------------------------------------------------------

// A test may name a script to run in the page after it has loaded (KESTLE_TEST_SCRIPT); console messages
// then go to standard output so the test can read what the script reports. Off unless the variable is set.
void add_test_script(WebKitUserContentManager* content, WebKitSettings* settings) {
  const char* file = std::getenv("KESTLE_TEST_SCRIPT");
  if (!file || !*file) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const char* allow[] = {"kestle://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

// A file the page downloads lands in the Downloads folder under a clean name of its own; it never
// replaces a file already there.
gboolean decide_download(WebKitDownload* download, const gchar* suggested, gpointer) {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const fs::path folder =
      downloads_folder(xdg ? std::optional<fs::path>(xdg) : std::nullopt, fs::path(g_get_home_dir()));
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto path = unique_download_path(folder, suggested ? suggested : "");
  if (!path) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

WebKitWebView* build_view() {
  const std::string data_dir = (fs::path(g_get_user_data_dir()) / "kestle" / "webview").string();
  const std::string cache_dir = (fs::path(g_get_user_cache_dir()) / "kestle" / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download), nullptr);
                   }),
                   nullptr);

  // The bridge exists only in the application's own top-level page; the relay and the message handler
  // live in a script world of their own, which no other page's scripts can reach.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"kestle://app/*", nullptr};
  WebKitUserScript* page = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(page);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kBridgeWorld);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(dispatch_command), nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  // The editor menu's "Paste" reads the clipboard from script; only the program's own pages run here.
  webkit_settings_set_javascript_can_access_clipboard(webkit_web_view_get_settings(view), TRUE);
  add_test_script(content, webkit_web_view_get_settings(view));
  g_object_unref(context);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { close_page(); }), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  return view;
}

void build_window() {
  app->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app->window), "Kestle");
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(app->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  restore_state();
  app->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(app->window), app->box);
  app->view = build_view();
  gtk_box_pack_end(GTK_BOX(app->box), GTK_WIDGET(app->view), TRUE, TRUE, 0);
  g_signal_connect(app->window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(app->window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(app->window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  webkit_web_view_load_uri(app->view, std::string(kStartPage).c_str());
  gtk_widget_show_all(app->window);
  gtk_widget_grab_focus(GTK_WIDGET(app->view));
}

std::string query(bool ok, const std::string& value) { return ok ? "Ok(" + value + ")" : "Err(" + value + ")"; }

void print_window_line() {
  GtkWidget* w = app->window;
  GdkWindow* gdk = gtk_widget_get_window(w);
  const int scale = gtk_widget_get_scale_factor(w);
  std::string position = query(false, "the window is not realised"), size = position, minimised = position;
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    position = query(true, std::to_string(frame.x * scale) + ", " + std::to_string(frame.y * scale));
    size = query(true, std::to_string(frame.width * scale) + "x" + std::to_string(frame.height * scale));
    minimised = query(true, gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED ? "true" : "false");
  }
  std::fprintf(stderr, "window: visible=%s minimised=%s position=%s size=%s scale=%s\n",
               query(true, gtk_widget_get_visible(w) ? "true" : "false").c_str(), minimised.c_str(), position.c_str(),
               size.c_str(), query(true, std::to_string(scale)).c_str());
}

// Runs once the window exists: the menu, the typesetter beside the program, diagnostics.
void setup_app() {
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(app->window), accels);
  GtkWidget* bar = build_menu(accels);
  g_object_unref(accels);
  gtk_box_pack_start(GTK_BOX(app->box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);

  if (!std::getenv("KESTLE_TYPST")) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    auto typst = ec ? std::nullopt : typst_beside(exe);
    if (typst)
      setenv("KESTLE_TYPST", typst->c_str(), 1);
    else if (diagnostics_on())
      std::fprintf(stderr, "no bundled typst beside the executable; falling back to PATH\n");
  }
  if (diagnostics_on()) print_window_line();
}

// Why GTK could not open a display, as well as can be told.
std::string display_failure() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return "no display to open (DISPLAY and WAYLAND_DISPLAY are unset)";
  return std::string("cannot open display ") + (wayland && *wayland ? wayland : x);
}

}  // namespace
}  // namespace kestle::main

int main(int argc, char** argv) {
  using namespace kestle::main;
  // Before GTK and the request pool start threads; see base/heap.hpp.
  kestle::util::set_up_heap();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Kestle could not start: %s\n", display_failure().c_str());
    return 1;
  }
  g_set_prgname("kestle");
  g_set_application_name("Kestle");

  app = new App();
  build_window();
  setup_app();
  gtk_main();

  std::fflush(stdout);
  std::fflush(stderr);
  // Requests still running past the bound are left to end with the process; their files are replaced
  // whole by renames, so cutting them short leaves the previous versions in place.
  if (app->pool.in_flight() > 0) _exit(0);
  return 0;
}
