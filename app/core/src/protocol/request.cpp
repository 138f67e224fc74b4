#include "protocol/request.hpp"

#include <algorithm>
#include <iterator>

#include "base/error.hpp"
#include "protocol/request_commands.hpp"

namespace kestle::request {

namespace {

template <std::size_t... I>
constexpr std::array<std::string_view, kCommandCount> names(std::index_sequence<I...>) {
  return {read::Shape<std::variant_alternative_t<I, Request>>::name...};
}

// The wire name is the variant name in lower case: a row whose name drifts from its
// variant does not compile.
constexpr bool named_after_variant(std::string_view wire, std::string_view expecting) {
  constexpr std::string_view prefix = "struct variant Request::";
  if (expecting.substr(0, prefix.size()) != prefix) return false;
  const std::string_view variant = expecting.substr(prefix.size());
  if (variant.size() != wire.size()) return false;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const char c = variant[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != wire[i]) return false;
  }
  return true;
}

template <std::size_t... I>
constexpr bool all_named_after_variants(std::index_sequence<I...>) {
  return (named_after_variant(read::Shape<std::variant_alternative_t<I, Request>>::name,
                              read::Shape<std::variant_alternative_t<I, Request>>::expecting) &&
          ...);
}
static_assert(all_named_after_variants(std::make_index_sequence<kCommandCount>{}));

}  // namespace

const std::array<std::string_view, kCommandCount> kCommandNames = names(std::make_index_sequence<kCommandCount>{});
static_assert(kCommandCount == 91);

namespace {

namespace js = util::json;
using json = nlohmann::json;

[[noreturn]] void fail(std::string message) { throw Error(ErrorKind::InvalidInput, std::move(message)); }

// The fields after the command name: the object's other members (its "cmd" names no
// field and is skipped), or the array's elements after the first.
template <std::size_t I>
Request decode_variant(js::ValueReader& r, bool array) {
  using T = std::variant_alternative_t<I, Request>;
  T out{};
  if (array) {
    r.enter_array();
    r.next_element();
    r.skip();
    js::read_record_rest(r, read::kRecord<T>, out);
  } else {
    js::read_record(r, read::kRecord<T>, out);
  }
  return Request(std::in_place_index<I>, std::move(out));
}

template <std::size_t... I>
constexpr auto decoders(std::index_sequence<I...>) {
  return std::array<Request (*)(js::ValueReader&, bool), sizeof...(I)>{&decode_variant<I>...};
}
constexpr auto kDecoders = decoders(std::make_index_sequence<kCommandCount>{});

}  // namespace

std::size_t variant_from_tag(std::string_view name) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (kCommandNames[i] == name) return i;
  }
  fail(js::unknown_variant(name, kCommandNames));
}

namespace {

// The command's index: the name is judged before any field, wherever it stands.
std::size_t command_of(const json& req) {
  const json* tag = nullptr;
  if (req.is_object()) {
    auto it = req.find("cmd");
    if (it != req.end()) tag = &*it;
  } else if (req.is_array()) {
    if (!req.empty()) tag = &req.front();
  } else {
    fail(js::invalid_type(js::found_text(req), "internally tagged enum Request"));
  }
  if (tag == nullptr) fail(js::missing_field("cmd"));
  if (!tag->is_string()) fail(js::invalid_type(js::found_text(*tag), "variant identifier"));
  return variant_from_tag(tag->get_ref<const std::string&>());
}

}  // namespace

Request decode(const json& req) {
  const std::size_t index = command_of(req);
  js::ValueReader r(req);
  return kDecoders[index](r, req.is_array());
}

Request decode(json&& req) {
  const std::size_t index = command_of(req);
  js::ValueReader r = js::ValueReader::consuming(req);
  return kDecoders[index](r, req.is_array());
}

namespace {

template <class T>
Request decode_object(js::TextReader& r) {
  T out{};
  js::read_record(r, read::kRecord<T>, out);
  return Request(std::in_place_type<T>, std::move(out));
}

struct FromText {
  std::string_view command;
  Request (*decode)(js::TextReader&);
};

// Only records whose fields read alike in any member order and have no second names: the
// text gives members in its own order, a parsed value in name order.
constexpr FromText kFromText[] = {
    {read::Shape<Checkpoint>::name, &decode_object<Checkpoint>},
    {read::Shape<SaveWorking>::name, &decode_object<SaveWorking>},
};

const FromText* road_of(std::string_view command) {
  const auto* road =
      std::find_if(std::begin(kFromText), std::end(kFromText), [&](const FromText& f) { return f.command == command; });
  return road == std::end(kFromText) ? nullptr : road;
}

}  // namespace

bool reads_from_text(std::string_view command) { return road_of(command) != nullptr; }

std::optional<Request> decode_text(std::string_view command, std::string_view text) {
  const FromText* road = road_of(command);
  if (road == nullptr) return std::nullopt;
  try {
    js::TextReader r(text);
    // The array form and anything but an object take the value's road and its messages.
    if (r.peek() != js::Kind::object) return std::nullopt;
    Request out = road->decode(r);
    r.finish();
    return out;
  } catch (const Error&) {
    // A repeated member, a fault of any kind: the value's road decides, with its own message.
    return std::nullopt;
  }
}

json to_json(const Request& request) {
  return std::visit(
      [&](const auto& r) {
        json out = read::write_fields(r);
        out["cmd"] = std::string(kCommandNames[request.index()]);
        return out;
      },
      request);
}

}  // namespace kestle::request
