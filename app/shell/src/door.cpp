// The page's door: every call of the bridge arrives here; "api" runs on the request pool, "open"
// shows the picker, anything else is refused.
#include "app.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "api/main.hpp"
#include "base/heap.hpp"

namespace kestle::main {

using nlohmann::json;
using namespace kestle::shell;

// ---- answering the page ---------------------------------------------------------------------------------

void answer(WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* value = jsc_value_new_string(app->js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
}

namespace {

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
      // The reply's value, released once the answer is on its way: a large one takes as long to
      // release as to write out.
      std::optional<json> spent;
      try {
        Outcome outcome = run_request(std::move(req), api::ReplyUse::sent);
        text = outcome.ok() ? resolve_text(*outcome.reply) : reject_text(outcome.error);
        spent = std::move(outcome.reply);
      } catch (const std::exception& e) {
        text = reject_text(std::string("the request could not be run: ") + e.what());
      } catch (...) {
        text = reject_text("the request could not be run: an unknown failure");
      }
      answer_from_worker(reply, std::move(text));
      spent.reset();
      // What the request built is free now; a large one's memory goes back (base/heap.hpp).
      util::give_back_free_heap();
    });
  } catch (const std::exception& e) {
    answer(reply, reject_text(std::string("the request could not be run: ") + e.what()));
  }
}

}  // namespace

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

}  // namespace kestle::main
