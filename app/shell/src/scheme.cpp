// The program's own scheme: the embedded front end served from memory, and the view kept on it.
#include "app.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "assets.hpp"

namespace kestle::main {

using namespace kestle::shell;

// ---- serving the embedded front end -----------------------------------------------------------------------

void serve(WebKitURISchemeRequest* request, gpointer) {
  // These defaults answer anything that is not served: an address outside the app, a missing path,
  // a path that fails to unescape, or an unknown asset all get 404 with a plain-text body.
  int status = 404;
  std::string body = "Not found";
  std::string_view type = "text/plain; charset=utf-8";
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (is_app_address(webkit_uri_scheme_request_get_uri(request)) && raw_path) {
    // The path arrives percent-escaped. A null result from unescaping leaves the 404 in place.
    if (char* path = g_uri_unescape_string(raw_path, nullptr)) {
      try {
        if (auto bytes = load_asset(*path ? path : "/")) {
          status = 200;
          body = std::move(*bytes);
          type = content_type(*path ? path : "/index.html");
        }
      } catch (const std::exception& e) {
        // A lookup that throws becomes a 500 whose body is the exception's text.
        status = 500;
        body = e.what();
      }
      g_free(path);
    }
  }
  // The body moves onto the heap so that GBytes can point at its characters without a copy. The
  // free function deletes the string when the last reference to the bytes is dropped.
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  // Every answer carries the content security policy, 404 and 500 included.
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's own references, after the request has been finished with the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation -------------------------------------------------------------------------------------------

// The view shows the application's own pages only. An author's click on a web or mail link opens it in
// the desktop's browser or mail program instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null URI is treated as empty text. That matches none of the tests below, so the request ends
  // ignored.
  const std::string_view target = uri ? uri : "";
  // Only navigation actions may load in the view: the app's addresses, and about:blank once
  // app->closing is set. A new-window request is never let through, not even for an app address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_address(target) || (app->closing && target == "about:blank"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links go to the desktop only on a user gesture. A script-driven navigation to the web or to
  // mail is simply dropped.
  if (webkit_navigation_action_is_user_gesture(action) &&
      (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:"))) {
    GError* error = nullptr;
    // A failure to open is only logged. The navigation is ignored either way.
    if (!gtk_show_uri_on_window(GTK_WINDOW(app->window), uri, GDK_CURRENT_TIME, &error)) {
      std::fprintf(stderr, "could not open %s: %s\n", uri, error->message);
      g_error_free(error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace kestle::main
