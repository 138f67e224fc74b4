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

// Runs the request on this pool thread and hands the answer to the main thread.
void run_api(ApiCall call, WebKitScriptMessageReply* reply) {
  std::string text;
  // The reply's value, released once the answer is on its way: a large one takes as long to
  // release as to write out.
  std::optional<json> spent;
  try {
    Outcome outcome = call.decoded ? run_decoded(std::move(*call.decoded), api::ReplyUse::sent)
                                   : run_request(std::move(call.req), api::ReplyUse::sent);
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
}

// Reads a call on a pool thread: a save of a whole project is a message of megabytes, and reading
// it where the window is drawn would hold up the typing. Only the picker goes back to the main
// thread. `reply` is held for the call.
void read_call(std::string text, WebKitScriptMessageReply* reply) {
  Call call = Refusal{"the call could not be read"};
  try {
    call = decode_call(text);
  } catch (const std::exception&) {
    // Refused as unreadable.
  }
  text = std::string();
  if (auto* a = std::get_if<ApiCall>(&call)) {
    run_api(std::move(*a), reply);
  } else if (auto* o = std::get_if<OpenCall>(&call)) {
    struct PendingPicker {
      OpenCall call;
      WebKitScriptMessageReply* reply;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* p = static_cast<PendingPicker*>(data);
          open_picker(p->call, p->reply);
          webkit_script_message_reply_unref(p->reply);  // the picker holds its own
          delete p;
          return G_SOURCE_REMOVE;
        },
        new PendingPicker{std::move(*o), reply});
  } else {
    answer_from_worker(reply, reject_text(std::get<Refusal>(call).text));
  }
}

}  // namespace

// ---- the invoke handler -----------------------------------------------------------------------------------

gboolean dispatch_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!app->js) app->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  if (!jsc_value_is_string(value)) {
    answer(reply, reject_text("the call could not be read"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  try {
    app->pool.submit([text = std::move(text), reply]() mutable { read_call(std::move(text), reply); });
  } catch (const std::exception& e) {
    answer(reply, reject_text(std::string("the request could not be run: ") + e.what()));
  }
  return TRUE;
}

}  // namespace kestle::main
