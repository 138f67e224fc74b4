/*
 * Reads and writes the remembered window as one JSON object under the "main" key of a file in the
 * user's configuration folder. Reading never throws on bad content: each member is kept only when
 * it has the right kind and fits an int, and is otherwise left unset. Writing builds the whole
 * object afresh and hands the pretty-printed text to util::write_durably.
 */
#include "window_state.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The file holds one object per window label, as a window shell with several windows would.
constexpr const char* kLabel = "main";

// Only JSON integers that fit an int are accepted. For example, 1.5, "700" and
// 18446744073709551615 all give nothing.
std::optional<int> int_member(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values above INT_MAX are turned away before get<long long>, which would read 2^64-1
  // as -1.
  if (it->is_number_unsigned() && it->get<unsigned long long>() > INT_MAX) return std::nullopt;
  auto v = it->get<long long>();
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

fs::path window_state_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const fs::path base = xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : util::home_dir() / ".config";
  return base / "kestle" / ".window-state.json";
}

WindowState read_window_state(const fs::path& file) {
  WindowState s;
  std::ifstream in(file, std::ios::binary);
  if (!in) return s;
  // With exceptions off, malformed text parses to a discarded value, which fails the object check
  // below.
  json root = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return s;
  auto it = root.find(kLabel);
  if (it == root.end() || !it->is_object()) return s;
  const json& w = *it;
  s.width = int_member(w, "width");
  s.height = int_member(w, "height");
  // Sizes of zero or less count as not remembered. Positions may be negative, as on a monitor left
  // of the primary one.
  if (s.width && *s.width <= 0) s.width.reset();
  if (s.height && *s.height <= 0) s.height.reset();
  s.x = int_member(w, "x");
  s.y = int_member(w, "y");
  if (auto m = w.find("maximized"); m != w.end() && m->is_boolean()) s.maximized = m->get<bool>();
  return s;
}

void write_window_state(const fs::path& file, const WindowState& state) {
  json w = json::object();
  if (state.width) w["width"] = *state.width;
  if (state.height) w["height"] = *state.height;
  if (state.x) w["x"] = *state.x;
  if (state.y) w["y"] = *state.y;
  w["maximized"] = state.maximized;
  json root = json::object();
  root[kLabel] = std::move(w);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // A folder that cannot be made surfaces as kestle::Error before anything is written.
  if (ec) throw Error::from(ec);
  util::write_durably(file, util::json::dump(root, util::json::Layout::pretty) + "\n");
}

}  // namespace kestle::shell
