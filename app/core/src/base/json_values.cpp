/*
 * Builds the generic JSON values that replies are made of, with floating values that are not
 * finite turned into null. A JsonObject is filled in two steps: json_object_key sets a pending
 * key, then json_put_pending or json_put_opt_u64 puts one value under it and clears it. finish()
 * hands the object out, and any step taken out of this order throws ErrorKind::Internal. The other
 * helpers put a value straight under a given key of a plain value.
 */
#include "base/json_values.hpp"

#include <cmath>

#include "base/error.hpp"

// ---------------------------------------------------------------------------------------
// Reply value builders

namespace kestle::util {
namespace {

// Misuse of the key-then-value order is the program's own error, so it is reported as Internal.
[[noreturn]] void internal(const char* what) { throw Error(ErrorKind::Internal, what); }

}  // namespace

nlohmann::json JsonObject::finish() && {
  // A key with no value would otherwise be dropped from the reply without notice.
  if (pending_key) internal("a key was set and no value put under it");
  return std::move(value);
}

nlohmann::json json_string(std::string_view text) { return std::string(text); }

// NaN and infinities have no JSON form: 1.0/0.0 gives null, while 2.5 stays 2.5.
nlohmann::json json_number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json json_number(float v) { return json_number(static_cast<double>(v)); }

// Rebuilds arrays and objects by recursion so that each nested floating value passes through
// json_number; other scalars are returned unchanged.
nlohmann::json json_value_copy(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_float:
      return json_number(v.get<double>());
    case nlohmann::json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : v) out.push_back(json_value_copy(e));
      return out;
    }
    case nlohmann::json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = json_value_copy(it.value());
      return out;
    }
    default:
      return v;
  }
}

void json_array_push_string(nlohmann::json& array, std::string_view text) { array.push_back(std::string(text)); }

void json_object_key(JsonObject& obj, std::string_view key) { obj.pending_key = std::string(key); }

void json_put_pending(JsonObject& obj, nlohmann::json v) {
  if (!obj.pending_key) internal("a value was put with no key set");
  obj.value[*obj.pending_key] = std::move(v);
  // Clearing the key means the next value needs its own json_object_key call, or it throws.
  obj.pending_key.reset();
}

void json_put_opt_u64(JsonObject& obj, std::optional<std::uint64_t> v) {
  json_put_pending(obj, v ? nlohmann::json(*v) : nlohmann::json(nullptr));
}

void json_put_str(nlohmann::json& obj, std::string_view key, std::string_view text) {
  obj[std::string(key)] = std::string(text);
}

void json_put_opt_str(nlohmann::json& obj, std::string_view key, std::optional<std::string_view> text) {
  obj[std::string(key)] = text ? nlohmann::json(std::string(*text)) : nlohmann::json(nullptr);
}

void json_put_bool(nlohmann::json& obj, std::string_view key, bool v) { obj[std::string(key)] = v; }

void json_put_u64(nlohmann::json& obj, std::string_view key, std::uint64_t v) { obj[std::string(key)] = v; }

void json_put_u32(nlohmann::json& obj, std::string_view key, std::uint32_t v) {
  // Widened so that it is stored as an unsigned integer.
  obj[std::string(key)] = static_cast<std::uint64_t>(v);
}

void json_put_f32(nlohmann::json& obj, std::string_view key, float v) { obj[std::string(key)] = json_number(v); }

void json_put_opt_f32(nlohmann::json& obj, std::string_view key, std::optional<float> v) {
  obj[std::string(key)] = v ? json_number(*v) : nlohmann::json(nullptr);
}

void json_put_str_list(nlohmann::json& obj, std::string_view key, std::span<const std::string> list) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& s : list) arr.push_back(s);
  obj[std::string(key)] = std::move(arr);
}

}  // namespace kestle::util
