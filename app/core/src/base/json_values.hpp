#pragma once
// Reply values: objects keep members in ascending byte order of their names and a put replaces;
// an absent optional value is null; a 32-bit float is widened exactly to 64 bits; a NaN or an
// infinity becomes null.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kestle::util {

// An object under construction with the pending key of the two-step builders.
struct JsonObject {
  nlohmann::json value = nlohmann::json::object();
  std::optional<std::string> pending_key;

  // The finished object; a key set and never used is a broken invariant.
  nlohmann::json finish() &&;
};

// A reply object built member by member in ascending byte order of the names, with moved values: each
// member is appended without a search, for replies of thousands of small objects. A name out of order
// still lands in its place, only more slowly; a name already put keeps its first value.
class ObjectBuilder {
 public:
  ObjectBuilder& put(const char* key, nlohmann::json value) {
    object_.emplace_hint(object_.end(), key, std::move(value));
    return *this;
  }
  ObjectBuilder& put_opt(const char* key, std::optional<std::string>&& text) {
    return put(key, text ? nlohmann::json(std::move(*text)) : nlohmann::json(nullptr));
  }
  nlohmann::json take() { return nlohmann::json(std::move(object_)); }

 private:
  nlohmann::json::object_t object_;
};

nlohmann::json json_string(std::string_view text);
// A finite number, or null.
nlohmann::json json_number(double v);
nlohmann::json json_number(float v);
// A deep copy in which every non-finite float is null.
nlohmann::json json_value_copy(const nlohmann::json& v);

void json_array_push_string(nlohmann::json& array, std::string_view text);

// Two-step builders: set the pending key, then put a value under it.
void json_object_key(JsonObject& obj, std::string_view key);
void json_put_opt_u64(JsonObject& obj, std::optional<std::uint64_t> v);
// Puts `v` under the pending key (the common step of the two-step builders).
void json_put_pending(JsonObject& obj, nlohmann::json v);

void json_put_str(nlohmann::json& obj, std::string_view key, std::string_view text);
void json_put_opt_str(nlohmann::json& obj, std::string_view key, std::optional<std::string_view> text);
void json_put_bool(nlohmann::json& obj, std::string_view key, bool v);
void json_put_u64(nlohmann::json& obj, std::string_view key, std::uint64_t v);
void json_put_u32(nlohmann::json& obj, std::string_view key, std::uint32_t v);
void json_put_f32(nlohmann::json& obj, std::string_view key, float v);
void json_put_opt_f32(nlohmann::json& obj, std::string_view key, std::optional<float> v);
void json_put_str_list(nlohmann::json& obj, std::string_view key, std::span<const std::string> list);

inline void json_put_str(JsonObject& o, std::string_view k, std::string_view t) { json_put_str(o.value, k, t); }
inline void json_put_opt_str(JsonObject& o, std::string_view k, std::optional<std::string_view> t) {
  json_put_opt_str(o.value, k, t);
}
inline void json_put_bool(JsonObject& o, std::string_view k, bool v) { json_put_bool(o.value, k, v); }
inline void json_put_u64(JsonObject& o, std::string_view k, std::uint64_t v) { json_put_u64(o.value, k, v); }
inline void json_put_u32(JsonObject& o, std::string_view k, std::uint32_t v) { json_put_u32(o.value, k, v); }
inline void json_put_f32(JsonObject& o, std::string_view k, float v) { json_put_f32(o.value, k, v); }
inline void json_put_opt_f32(JsonObject& o, std::string_view k, std::optional<float> v) {
  json_put_opt_f32(o.value, k, v);
}
inline void json_put_str_list(JsonObject& o, std::string_view k, std::span<const std::string> l) {
  json_put_str_list(o.value, k, l);
}

}  // namespace kestle::util
