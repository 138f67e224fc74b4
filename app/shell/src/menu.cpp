// The menu bar: custom items tell the page which was chosen, the roles act here.
#include "app.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace kestle::main {

using namespace kestle::shell;

// ---- the menu ---------------------------------------------------------------------------------------------

namespace {

// Does nothing before the view exists or once closing has begun, so a late click cannot run script
// in a page being torn down. The event script runs in kBridgeWorld, the world the relay lives in,
// and no completion callback is given, so its result is ignored.
void forward_menu_event(const char* id) {
  if (!app || !app->view || app->closing) return;
  webkit_web_view_evaluate_javascript(app->view, event_script("menu", id).c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

// What a non-custom item does when chosen; None is the default for custom items and is a no-op in
// run_role. The value travels to the handler as an int packed into a pointer.
enum class Role { None, About, Quit, CloseWindow, Cut, Copy, Paste, SelectAll, FullScreen, Minimise, Maximise };

// A custom item sets id and leaves role at None; a role item has a null id. A null label makes the
// item a separator, whatever the other fields hold.
struct Item {
  const char* id;     // a custom item's id; nullptr for a separator or a role
  const char* label;  // "_" marks the mnemonic
  const char* accel;  // "CmdOrCtrl+S"; nullptr for none
  Role role = Role::None;
};

// build_submenu tests only the label, so this all-null item becomes a separator.
constexpr Item kSeparator{nullptr, nullptr, nullptr};

// "Shift+CmdOrCtrl+S" in GTK's notation; an unreadable text gives no accelerator.
bool parse_accelerator(const char* text, guint* key, GdkModifierType* mods) {
  // Traced for "Shift+CmdOrCtrl+S": "Shift" adds "<Shift>" and leaves "CmdOrCtrl+S"; "CmdOrCtrl"
  // adds "<Control>" and leaves "S", which is lowercased, giving "<Shift><Control>s".
  std::string gtk;
  std::string_view rest = text;
  // The loop stops at a "+" that is the last character, so in "Ctrl++" the final "+" stays as the
  // key.
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size(); plus = rest.find('+')) {
    std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "Ctrl" || mod == "Control")
      gtk += "<Control>";
    else if (mod == "Shift")
      gtk += "<Shift>";
    else if (mod == "Alt")
      gtk += "<Alt>";
    else
      return false;
    // An unknown modifier returns false above, before key and mods are touched, so they keep the
    // caller's zero values.
    rest.remove_prefix(plus + 1);
  }
  // A one-character key is lowercased ("S" becomes "s"); longer key names such as "F11" pass
  // through unchanged.
  gtk += rest.size() == 1 ? std::string(1, g_ascii_tolower(rest[0])) : std::string(rest);
  gtk_accelerator_parse(gtk.c_str(), key, mods);
  // gtk_accelerator_parse leaves the key at zero for text it cannot read, so that case also means
  // no accelerator.
  return *key != 0;
}

// Uses app->window and app->view directly, so it must only be reached after build_window has run.
void run_role(Role role) {
  GtkWindow* window = GTK_WINDOW(app->window);
  switch (role) {
    case Role::About: {
      GtkWidget* about = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), "Kestle");
      gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), "0.9.1");
      gtk_window_set_transient_for(GTK_WINDOW(about), window);
      gtk_window_set_modal(GTK_WINDOW(about), TRUE);
      // Any response, including closing the dialog, destroys it; nothing else keeps a handle to
      // it.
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
      // Reads the app->fullscreen flag rather than asking the window, so the item toggles
      // correctly only while that flag follows the real window state.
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

// Every submenu shares the one accelerator group that setup_app attached to the window, so
// registered keys fire from anywhere in the window.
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
    // With no accel text, or text that does not parse, the item is shown without keys and nothing
    // is registered.
    bool has_accel = item.accel && parse_accelerator(item.accel, &key, &mods);
    // The clipboard keys stay with the web view, which handles them in text fields and the editor as a
    // browser does; their items only show the keys.
    bool shown_only =
        item.role == Role::Cut || item.role == Role::Copy || item.role == Role::Paste || item.role == Role::SelectAll;
    // For the clipboard roles only the label shows the keys; no accelerator is registered, so the
    // key press still reaches the web view.
    if (has_accel && shown_only)
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(entry))), key, mods);
    else if (has_accel)
      gtk_widget_add_accelerator(entry, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    // The id pointer is stored as the handler's user data, so it must outlive the menu; the ids in
    // build_menu are string literals.
    if (item.id) {
      g_signal_connect(entry, "activate",
                       G_CALLBACK(+[](GtkMenuItem*, gpointer id) { forward_menu_event(static_cast<char*>(id)); }),
                       const_cast<char*>(item.id));
    } else {
      // The role is carried inside the pointer itself, so nothing is allocated or freed for it.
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

}  // namespace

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
  // Undo and Redo are custom items, so Ctrl+Z is registered here and goes to the page as a menu
  // event rather than to the web view's own undo.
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
  // "F11" contains no "+", so parse_accelerator passes it through unchanged as a key with no
  // modifiers.
  add(build_submenu(accels, "View",
                    {
                        {"switch-tab", "Switch Document…", "CmdOrCtrl+P"},
                        kSeparator,
                        {"how-set", "How Is This Paragraph Set?", nullptr},
                        {"spell-report", "What Did The Spell Checker Say?", nullptr},
                        kSeparator,
                        {nullptr, "Toggle Full Screen", "F11", Role::FullScreen},
                    }));
  // This Close has no accelerator; Ctrl+W is already registered on the File menu's Close, and both
  // items run the same role.
  add(build_submenu(accels, "Window",
                    {
                        {nullptr, "_Minimize", nullptr, Role::Minimise},
                        {nullptr, "Ma_ximize", nullptr, Role::Maximise},
                        kSeparator,
                        {nullptr, "Close", nullptr, Role::CloseWindow},
                    }));
  // The bar is returned unshown; setup_app packs it at the top of the box and shows it.
  return bar;
}

}  // namespace kestle::main
