#pragma once
// The page's door to the program. A script injected before the page's own defines `window.__KESTLE__`:
//
//   invoke(cmd, args)      -> Promise: only "api" is served, with args {req}; resolves with the reply value,
//                             rejects with the bare error text
//   open(options)          -> Promise of the chosen path, a list of paths (multiple), or null (no choice);
//                             options: title, directory, multiple, defaultPath, filters [{name, extensions}]
//   listen(event, handler) -> Promise of a function that removes the handler; the handler gets
//                             {event, payload}
//   unlisten(event, handler)
//
// The page-side object talks through DOM events to a second script that lives in a script world of its
// own, injected only into the application's own pages; only that world can post to the program. The
// program answers every call with one JSON text, {"ok":true,"value":...} or {"ok":false,"error":"..."}.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/request.hpp"

namespace kestle::shell {

inline constexpr std::string_view kScheme = "kestle";
inline constexpr std::string_view kOrigin = "kestle://app";
inline constexpr std::string_view kStartPage = "kestle://app/index.html";
inline constexpr const char* kBridgeWorld = "kestle-bridge";
inline constexpr const char* kMessageHandler = "kestle";

struct ApiCall {
  nlohmann::json req;
  // A request that carries a whole project, read straight from the message's text; `req` is then null.
  std::optional<request::Request> decoded;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenCall {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// A call answered at once with this error text.
struct Refusal {
  std::string text;
};

using Call = std::variant<ApiCall, OpenCall, Refusal>;

// Decodes one message posted by the bridge.
Call decode_call(std::string_view message);

// The one answer to a call, as the page-side bridge reads it. A value that holds invalid UTF-8 is written
// with replacement characters rather than failing.
std::string resolve_text(const nlohmann::json& value);
std::string reject_text(std::string_view error);

// The script that delivers an event to the page's listeners; run in the bridge's world.
std::string event_script(std::string_view event, const nlohmann::json& payload);

// True for an address of the application's own pages ("kestle://app/..." and its blob: addresses).
bool is_app_address(std::string_view uri);

// The two injected scripts: the page-side object (page world) and the relay (bridge world).
extern const char* const kPageScript;
extern const char* const kRelayScript;

}  // namespace kestle::shell
