#pragma once
// util::json::Writer's interface building a JSON value instead of text, so that one record writer
// (a template over the writer) gives both a stored file in its own member order and a reply value
// with exactly the same members and omissions.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestle::util::json {

class ValueWriter {
 public:
  ValueWriter& begin_object() { return open(nlohmann::json::object()); }
  ValueWriter& begin_array() { return open(nlohmann::json::array()); }
  ValueWriter& end_object() { return close(); }
  ValueWriter& end_array() { return close(); }
  ValueWriter& key(std::string_view name) {
    key_.assign(name);
    return *this;
  }

  ValueWriter& null() { return put(nullptr); }
  ValueWriter& boolean(bool v) { return put(v); }
  ValueWriter& u64(std::uint64_t v) { return put(v); }
  ValueWriter& string(std::string_view v) { return put(std::string(v)); }

  // The finished value.
  nlohmann::json take() { return std::move(root_); }

 private:
  // Only the innermost open container ever grows, so pointers to the open ones stay valid.
  nlohmann::json* place(nlohmann::json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    nlohmann::json& top = *open_.back();
    if (top.is_object()) return &(top[key_] = std::move(v));
    top.push_back(std::move(v));
    return &top.back();
  }
  ValueWriter& put(nlohmann::json v) {
    place(std::move(v));
    return *this;
  }
  ValueWriter& open(nlohmann::json v) {
    open_.push_back(place(std::move(v)));
    return *this;
  }
  ValueWriter& close() {
    open_.pop_back();
    return *this;
  }

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;
  std::string key_;
};

}  // namespace kestle::util::json
