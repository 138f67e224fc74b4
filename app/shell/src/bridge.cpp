#include "bridge.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

#include "base/util_json.hpp"

namespace kestle::shell {

using nlohmann::json;

namespace {

bool well_formed_utf8(std::string_view s) {
  if (s.size() > INT32_MAX) return false;
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &err);
  return err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err);
}

// Compact text in the core's own layout. The page's parser needs well-formed UTF-8, so text that is not
// is written again with replacement characters rather than left unanswerable.
std::string dump(const json& v) {
  std::string text = util::json::dump(v);
  if (!well_formed_utf8(text)) {
    json plain = v;  // the writer below knows nothing of parts a reply keeps as text
    util::json::expand_compact_nodes(plain);
    text = plain.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return text;
}

// Reads the JSON text that the bridge puts in place of an argument object.
std::optional<json> args_of(const json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  json v = json::parse(it->get<std::string>(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

Refusal bad_option(const std::string& what) { return Refusal{"invalid args `options` for command `open`: " + what}; }

Call decode_open(const json& message) {
  auto options = args_of(message, "options");
  if (!options) return bad_option("the options are not valid JSON");
  OpenCall call;
  if (options->is_null()) return call;
  if (!options->is_object()) return bad_option("the options must be an object");
  // null stands for "not given", as undefined members never reach this far.
  auto get = [&](const char* key) -> const json* {
    auto it = options->find(key);
    return it == options->end() || it->is_null() ? nullptr : &*it;
  };
  if (const json* v = get("title")) {
    if (!v->is_string()) return bad_option("`title` must be a string");
    call.title = v->get<std::string>();
  }
  if (const json* v = get("defaultPath")) {
    if (!v->is_string()) return bad_option("`defaultPath` must be a string");
    call.default_path = v->get<std::string>();
  }
  for (auto [key, flag] : {std::pair{"directory", &call.directory}, std::pair{"multiple", &call.multiple}}) {
    if (const json* v = get(key)) {
      if (!v->is_boolean()) return bad_option("`" + std::string(key) + "` must be true or false");
      *flag = v->get<bool>();
    }
  }
  if (const json* v = get("filters")) {
    if (!v->is_array()) return bad_option("`filters` must be a list");
    for (const json& f : *v) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return bad_option("each filter needs a `name` and a list of `extensions`");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const json& e : f["extensions"]) {
        if (!e.is_string()) return bad_option("each filter needs a `name` and a list of `extensions`");
        filter.extensions.push_back(e.get<std::string>());
      }
      call.filters.push_back(std::move(filter));
    }
  }
  return call;
}

// A call of "api" whose request carries a whole project ("checkpoint", "saveworking"), read straight from
// the message's text as the development server reads such a request: a save sends megabytes of
// paragraphs, twice encoded, which a parse into values would build and copy twice over. None for any
// other message, and for one that does not read cleanly this way (a member named twice included): the
// values' road then decides, with its own messages.
std::optional<Call> whole_project_call(std::string_view text) {
  namespace js = util::json;
  // The members of the object at the cursor named in `wanted`, each handed to `take` once; a repeated
  // one, or a value `take` refuses, ends the reading (false).
  const auto read_members = [](js::TextReader& r, std::initializer_list<std::string_view> wanted, auto&& take) {
    if (r.peek() != js::Kind::object) return false;
    r.enter_object();
    std::vector<std::string_view> seen;
    std::string member;
    while (r.next_member(member)) {
      const auto it = std::find(wanted.begin(), wanted.end(), member);
      if (it == wanted.end()) {
        r.skip();
        continue;
      }
      if (std::find(seen.begin(), seen.end(), *it) != seen.end() || !take(*it, r)) return false;
      seen.push_back(*it);
    }
    return true;
  };
  try {
    std::string kind, cmd, args;
    js::TextReader message(text);
    const bool read = read_members(message, {"kind", "cmd", "args"}, [&](std::string_view name, js::TextReader& r) {
      return r.string(name == "kind" ? kind : name == "cmd" ? cmd : args);
    });
    if (!read || kind != "invoke" || cmd != "api") return std::nullopt;
    message.finish();

    std::string command;
    std::string_view req;
    js::TextReader arguments(args);
    const bool found = read_members(arguments, {"req"}, [&](std::string_view, js::TextReader& r) {
      const std::string_view ahead = *r.text_ahead();
      // Another request is left at its command, for the values' road to read once; this one is read
      // whole here (a second command would be found), and the arguments' reader passes over it.
      js::TextReader named(ahead);
      const bool named_once = read_members(named, {"cmd"}, [&](std::string_view, js::TextReader& c) {
        return c.string(command) && request::reads_from_text(command);
      });
      if (!named_once || command.empty()) return false;
      req = ahead.substr(0, named.text_read());
      r.pass_text(req.size());
      return true;
    });
    if (!found || req.empty()) return std::nullopt;
    arguments.finish();
    std::optional<request::Request> decoded = request::decode_text(command, req);
    if (!decoded) return std::nullopt;
    return ApiCall{nullptr, std::move(decoded)};
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

Call decode_call(std::string_view text) {
  if (std::optional<Call> call = whole_project_call(text)) return std::move(*call);
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto kind = message.is_object() ? message.find("kind") : message.end();
  if (!message.is_object() || kind == message.end() || !kind->is_string()) return Refusal{"the call could not be read"};
  if (*kind == "open") return decode_open(message);
  if (*kind != "invoke") return Refusal{"the call could not be read"};

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Refusal{"the call could not be read"};
  // Exact and byte-wise: "API" or "api " is another command.
  if (*cmd != "api") return Refusal{"Command " + cmd->get<std::string>() + " not found"};
  auto args = args_of(message, "args");
  if (!args) return Refusal{"invalid args `req` for command `api`: the arguments are not valid JSON"};
  if (!args->is_object() || !args->contains("req"))
    return Refusal{"invalid args `req` for command `api`: command api missing required key req"};
  return ApiCall{std::move((*args)["req"])};
}

std::string resolve_text(const json& value) { return R"({"ok":true,"value":)" + dump(value) + "}"; }

std::string reject_text(std::string_view error) { return dump(json{{"ok", false}, {"error", std::string(error)}}); }

std::string event_script(std::string_view event, const json& payload) {
  const json detail = {{"event", std::string(event)}, {"payload", payload}};
  return "document.dispatchEvent(new CustomEvent('kestle-bridge-event', {detail: " + dump(dump(detail)) + "}));";
}

bool is_app_address(std::string_view uri) {
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  if (!uri.starts_with(kOrigin)) return false;
  uri.remove_prefix(kOrigin.size());
  return uri.empty() || uri[0] == '/' || uri[0] == '?' || uri[0] == '#';
}

const char* const kPageScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KESTLE__')) return;
  const doc = document;
  const pending = new Map();
  const listeners = new Map();
  let next = 0;
  const send = (message) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    message.id = id;
    doc.dispatchEvent(new CustomEvent('kestle-bridge-call', { detail: JSON.stringify(message) }));
  });
  const argsText = (v) => JSON.stringify(v === undefined ? {} : v);
  const read = (e) => {
    try { return typeof e.detail === 'string' ? JSON.parse(e.detail) : null; } catch (_) { return null; }
  };
  doc.addEventListener('kestle-bridge-answer', (e) => {
    const m = read(e);
    const p = m && pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    const a = m.answer;
    if (a && a.ok === true) p.resolve(a.value);
    else p.reject(a && typeof a.error === 'string' ? a.error : 'the call was not answered');
  });
  doc.addEventListener('kestle-bridge-event', (e) => {
    const m = read(e);
    const set = m && listeners.get(m.event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler({ event: m.event, payload: m.payload }); }
      catch (err) { setTimeout(() => { throw err; }); }
    }
  });
  const bridge = {
    invoke(cmd, args) {
      let text;
      try { text = argsText(args); } catch (err) { return Promise.reject(String(err)); }
      return send({ kind: 'invoke', cmd: String(cmd), args: text });
    },
    open(options) {
      let text;
      try { text = JSON.stringify(options === undefined ? null : options); }
      catch (err) { return Promise.reject(String(err)); }
      return send({ kind: 'open', options: text });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(() => bridge.unlisten(name, handler));
    },
    unlisten(event, handler) {
      const set = listeners.get(String(event));
      if (set) set.delete(handler);
    },
  };
  Object.defineProperty(window, '__KESTLE__', { value: Object.freeze(bridge) });
})();
)JS";

const char* const kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.kestle;
  document.addEventListener('kestle-bridge-call', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch (_) { return; }
    const answer = (text) => document.dispatchEvent(new CustomEvent('kestle-bridge-answer',
      { detail: '{"id":' + JSON.stringify(id) + ',"answer":' + text + '}' }));
    handler.postMessage(e.detail).then(answer,
      (err) => answer(JSON.stringify({ ok: false, error: String(err && err.message || err) })));
  });
})();
)JS";

}  // namespace kestle::shell
