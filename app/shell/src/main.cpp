// The desktop program: one GTK window whose web view shows the embedded front end, the application menu,
// and the door through which the page reaches the core.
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

#include "assets.hpp"
#include "bridge.hpp"
#include "api/main.hpp"
#include "request_pool.hpp"
#include "startup.hpp"
#include "window_state.hpp"

namespace kestle::main {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace kestle::shell;

constexpr int kWidth = 1180, kHeight = 820;
constexpr int kMinWidth = 720, kMinHeight = 520;
// How long closing waits for the page's unload to finish and for requests still running.
constexpr guint kUnloadBoundMs = 3000;
constexpr auto kRequestsBound = std::chrono::seconds(10);

struct App {
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  WebKitWebView* view = nullptr;
  // Makes the string values that answer the page's calls: the context of the first message received,
  // since a context of the program's own made before the web view starts stops the view from loading.
  JSCContext* js = nullptr;
  RequestPool pool;

  fs::path state_file;
  WindowState state;
  guint save_timer = 0;
  bool fullscreen = false;

  bool closing = false;
  guint unload_timer = 0;
};

App* app = nullptr;

// Diagnostics are on while KESTLE_DEBUG is set to valid UTF-8 text, whatever the text.
bool diagnostics_on() {
  const char* v = std::getenv("KESTLE_DEBUG");
  return v && g_utf8_validate(v, -1, nullptr);
}

// ---- answering the page ---------------------------------------------------------------------------------

void answer(WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* value = jsc_value_new_string(app->js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
}

struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  std::string text;
};

// WebKit is used from the main thread only: a worker hands its answer over.
void answer_from_worker(WebKitScriptMessageReply* reply, std::string text) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingAnswer*>(data);
        answer(p->reply, p->text);
        delete p;
        return G_SOURCE_REMOVE;
      },
      new PendingAnswer{reply, std::move(text)});
}

// ---- the "api" command ------------------------------------------------------------------------------------

// Runs the request on a pool thread; the main thread only hands it over.
void api(json req, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  try {
    app->pool.submit([req = std::move(req), reply]() mutable {
      std::string text;
      try {
        Outcome outcome = run_request(std::move(req));
        text = outcome.ok() ? resolve_text(*outcome.reply) : reject_text(outcome.error);
      } catch (const std::exception& e) {
        text = reject_text(std::string("the request could not be run: ") + e.what());
      } catch (...) {
        text = reject_text("the request could not be run: an unknown failure");
      }
      answer_from_worker(reply, std::move(text));
    });
  } catch (const std::exception& e) {
    answer(reply, reject_text(std::string("the request could not be run: ") + e.what()));
  }
}

// ---- the file picker --------------------------------------------------------------------------------------

// A glob that matches the extension in any letter case ("docx" -> "*.[dD][oO][cC][xX]").
std::string extension_pattern(const std::string& ext) {
  if (ext == "*") return "*";
  std::string p = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += g_ascii_tolower(c);
      p += g_ascii_toupper(c);
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

void open_picker(const OpenCall& call, WebKitScriptMessageReply* reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      call.title ? call.title->c_str() : nullptr, GTK_WINDOW(app->window),
      call.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, call.multiple);
  if (call.default_path && !call.default_path->empty()) {
    std::error_code ec;
    fs::path start(*call.default_path);
    if (fs::is_directory(start, ec))
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    else if (fs::exists(start, ec))
      gtk_file_chooser_set_filename(chooser, start.c_str());
    else if (fs::is_directory(start.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
  }
  for (const FileFilter& f : call.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  webkit_script_message_reply_ref(reply);
  g_object_set_data(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(call.multiple));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* reply = static_cast<WebKitScriptMessageReply*>(data);
                     bool multiple = g_object_get_data(G_OBJECT(d), "multiple");
                     json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       json paths = json::array();
                       GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         if (char* path = g_file_get_path(G_FILE(l->data))) {
                           paths.push_back(path);
                           g_free(path);
                         }
                       }
                       g_slist_free_full(files, g_object_unref);
                       if (multiple)
                         chosen = std::move(paths);
                       else if (!paths.empty())
                         chosen = paths[0];
                     }
                     answer(reply, resolve_text(chosen));
                     g_object_unref(d);
                   }),
                   reply);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- the invoke handler -----------------------------------------------------------------------------------

gboolean dispatch_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!app->js) app->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Call call = Refusal{"the call could not be read"};
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    call = decode_call(text);
    g_free(text);
  }
  if (auto* a = std::get_if<ApiCall>(&call)) {
    api(std::move(a->req), reply);
  } else if (auto* o = std::get_if<OpenCall>(&call)) {
    open_picker(*o, reply);
  } else {
    webkit_script_message_reply_ref(reply);
    answer(reply, reject_text(std::get<Refusal>(call).text));
  }
  return TRUE;
}

// ---- serving the embedded front end -----------------------------------------------------------------------

void serve(WebKitURISchemeRequest* request, gpointer) {
  int status = 404;
  std::string body = "Not found";
  std::string_view type = "text/plain; charset=utf-8";
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (is_app_address(webkit_uri_scheme_request_get_uri(request)) && raw_path) {
    if (char* path = g_uri_unescape_string(raw_path, nullptr)) {
      try {
        if (auto bytes = load_asset(*path ? path : "/")) {
          status = 200;
          body = std::move(*bytes);
          type = content_type(*path ? path : "/index.html");
        }
      } catch (const std::exception& e) {
        status = 500;
        body = e.what();
      }
      g_free(path);
    }
  }
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation -------------------------------------------------------------------------------------------

// The view shows the application's own pages only. An author's click on a web or mail link opens it in
// the desktop's browser or mail program instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_address(target) || (app->closing && target == "about:blank"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_is_user_gesture(action) &&
      (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:"))) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(app->window), uri, GDK_CURRENT_TIME, &error)) {
      std::fprintf(stderr, "could not open %s: %s\n", uri, error->message);
      g_error_free(error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- the menu ---------------------------------------------------------------------------------------------

void forward_menu_event(const char* id) {
  if (!app || !app->view || app->closing) return;
  webkit_web_view_evaluate_javascript(app->view, event_script("menu", id).c_str(), -1, kBridgeWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

enum class Role { None, About, Quit, CloseWindow, Cut, Copy, Paste, SelectAll, FullScreen, Minimise, Maximise };

struct Item {
  const char* id;     // a custom item's id; nullptr for a separator or a role
  const char* label;  // "_" marks the mnemonic
  const char* accel;  // "CmdOrCtrl+S"; nullptr for none
  Role role = Role::None;
};

constexpr Item kSeparator{nullptr, nullptr, nullptr};

// "Shift+CmdOrCtrl+S" in GTK's notation; an unreadable text gives no accelerator.
bool parse_accelerator(const char* text, guint* key, GdkModifierType* mods) {
  std::string gtk;
  std::string_view rest = text;
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "Ctrl" || mod == "Control")
      gtk += "<Control>";
    else if (mod == "Shift")
      gtk += "<Shift>";
    else if (mod == "Alt")
      gtk += "<Alt>";
    else
      return false;
    rest.remove_prefix(plus + 1);
  }
  gtk += rest.size() == 1 ? std::string(1, g_ascii_tolower(rest[0])) : std::string(rest);
  gtk_accelerator_parse(gtk.c_str(), key, mods);
  return *key != 0;
}

void run_role(Role role) {
  GtkWindow* window = GTK_WINDOW(app->window);
  switch (role) {
    case Role::About: {
      GtkWidget* about = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), "Kestle");
      gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), "0.9.1");
      gtk_window_set_transient_for(GTK_WINDOW(about), window);
      gtk_window_set_modal(GTK_WINDOW(about), TRUE);
      g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(about);
      break;
    }
    case Role::Quit:
    case Role::CloseWindow:
      gtk_window_close(window);  // one window: closing it ends the program the same way
      break;
    case Role::Cut:
      webkit_web_view_execute_editing_command(app->view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Role::Copy:
      webkit_web_view_execute_editing_command(app->view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Role::Paste:
      webkit_web_view_execute_editing_command(app->view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Role::SelectAll:
      webkit_web_view_execute_editing_command(app->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Role::FullScreen:
      if (app->fullscreen)
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    case Role::Minimise:
      gtk_window_iconify(window);
      break;
    case Role::Maximise:
      gtk_window_maximize(window);
      break;
    case Role::None:
      break;
  }
}

GtkWidget* build_submenu(GtkAccelGroup* accels, const char* title, std::initializer_list<Item> items) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accels);
  for (const Item& item : items) {
    if (!item.label) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(item.label);
    guint key = 0;
    GdkModifierType mods{};
    bool has_accel = item.accel && parse_accelerator(item.accel, &key, &mods);
    // The clipboard keys stay with the web view, which handles them in text fields and the editor as a
    // browser does; their items only show the keys.
    bool shown_only = item.role == Role::Cut || item.role == Role::Copy || item.role == Role::Paste ||
                      item.role == Role::SelectAll;
    if (has_accel && shown_only)
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(entry))), key, mods);
    else if (has_accel)
      gtk_widget_add_accelerator(entry, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    if (item.id) {
      g_signal_connect(entry, "activate",
                       G_CALLBACK(+[](GtkMenuItem*, gpointer id) { forward_menu_event(static_cast<char*>(id)); }),
                       const_cast<char*>(item.id));
    } else {
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer role) {
                         run_role(static_cast<Role>(GPOINTER_TO_INT(role)));
                       }),
                       GINT_TO_POINTER(static_cast<int>(item.role)));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  return top;
}

// The menu bar. Custom items only tell the page which was chosen; the roles act here. The macOS-only
// roles (Services, Hide, Hide Others, Show All) have no counterpart on this desktop and are left out.
GtkWidget* build_menu(GtkAccelGroup* accels) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto add = [&](GtkWidget* submenu) { gtk_menu_shell_append(GTK_MENU_SHELL(bar), submenu); };
  add(build_submenu(accels, "Kestle",
                    {
                        {nullptr, "_About", nullptr, Role::About},
                        kSeparator,
                        {nullptr, "_Exit", "CmdOrCtrl+Q", Role::Quit},
                    }));
  add(build_submenu(accels, "File",
                    {
                        {"new-project", "New Project…", "CmdOrCtrl+N"},
                        {"library", "Library", "CmdOrCtrl+0"},
                        kSeparator,
                        {"checkpoint", "Checkpoint", "CmdOrCtrl+S"},
                        {"cut-draft", "Cut a Draft…", "Shift+CmdOrCtrl+S"},
                        kSeparator,
                        {"import", "Add Files…", nullptr},
                        {"export", "Export…", "CmdOrCtrl+E"},
                        {"check-bundle", "Check a Bundle…", nullptr},
                        kSeparator,
                        {nullptr, "Close", "CmdOrCtrl+W", Role::CloseWindow},
                    }));
  add(build_submenu(accels, "Edit",
                    {
                        {"undo", "Undo", "CmdOrCtrl+Z"},
                        {"redo", "Redo", "Shift+CmdOrCtrl+Z"},
                        kSeparator,
                        {nullptr, "Cu_t", "CmdOrCtrl+X", Role::Cut},
                        {nullptr, "_Copy", "CmdOrCtrl+C", Role::Copy},
                        {nullptr, "_Paste", "CmdOrCtrl+V", Role::Paste},
                        {nullptr, "Select _All", "CmdOrCtrl+A", Role::SelectAll},
                        kSeparator,
                        {"find", "Find…", "CmdOrCtrl+F"},
                        {"replace", "Find and Replace…", "Shift+CmdOrCtrl+H"},
                    }));
  add(build_submenu(accels, "View",
                    {
                        {"switch-tab", "Switch Document…", "CmdOrCtrl+P"},
                        kSeparator,
                        {"how-set", "How Is This Paragraph Set?", nullptr},
                        {"spell-report", "What Did The Spell Checker Say?", nullptr},
                        kSeparator,
                        {nullptr, "Toggle Full Screen", "F11", Role::FullScreen},
                    }));
  add(build_submenu(accels, "Window",
                    {
                        {nullptr, "_Minimize", nullptr, Role::Minimise},
                        {nullptr, "Ma_ximize", nullptr, Role::Maximise},
                        kSeparator,
                        {nullptr, "Close", nullptr, Role::CloseWindow},
                    }));
  return bar;
}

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

// ---- closing ----------------------------------------------------------------------------------------------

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
  WebKitUserScript* script =
      webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

WebKitWebView* build_view() {
  const std::string data_dir = (fs::path(g_get_user_data_dir()) / "kestle" / "webview").string();
  const std::string cache_dir = (fs::path(g_get_user_cache_dir()) / "kestle" / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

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
               query(true, gtk_widget_get_visible(w) ? "true" : "false").c_str(), minimised.c_str(),
               position.c_str(), size.c_str(), query(true, std::to_string(scale)).c_str());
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
