// The native file chooser the page opens through the bridge.
#include "app.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace kestle::main {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace kestle::shell;

// ---- the file picker --------------------------------------------------------------------------------------

namespace {

// A glob that matches the extension in any letter case ("docx" -> "*.[dD][oO][cC][xX]").
std::string extension_pattern(const std::string& ext) {
  // "*" means any file and is returned as it is, without the "*." prefix.
  if (ext == "*") return "*";
  std::string p = "*.";
  // Letters become a bracket of both cases; anything else stays literal, so "mp4" gives
  // "*.[mM][pP]4".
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

}  // namespace

// Returns as soon as the dialog is shown; the page gets its answer later, from the response
// handler.
void open_picker(const OpenCall& call, WebKitScriptMessageReply* reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      call.title ? call.title->c_str() : nullptr, GTK_WINDOW(app->window),
      call.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, call.multiple);
  // A directory becomes the starting folder, an existing file is preselected, and a missing file
  // falls back to its parent folder when that exists. Filesystem errors land in ec and count as
  // false.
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
  // Keeps the reply alive past this call, until the response handler answers it.
  webkit_script_message_reply_ref(reply);
  // The handler's user data is already the reply, so the multiple flag rides on the dialog object
  // instead.
  g_object_set_data(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(call.multiple));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* reply = static_cast<WebKitScriptMessageReply*>(data);
                     bool multiple = g_object_get_data(G_OBJECT(d), "multiple");
                     // Stays null on cancel. In single mode the answer is the first path, or null
                     // if none; in multiple mode it is the array, which may be empty.
                     json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       json paths = json::array();
                       GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         // Chosen files with no local path are skipped.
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
                     // Drops the reference returned by gtk_file_chooser_native_new, ending the
                     // dialog once it has answered.
                     g_object_unref(d);
                   }),
                   reply);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kestle::main
