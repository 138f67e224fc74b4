// Canonical text and comparison: "canonical" and "diff".
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api.hpp"
#include "api_cases.hpp"
#include "canonical.hpp"
#include "util.hpp"
#include "util_json.hpp"

namespace kestle::api::cases {
using nlohmann::json;

json run(request::Canonical&& r) {
  std::string text = canonical::render(r.paragraphs);
  json out = json::object();
  // The hash is taken over the rendered text before the text is moved into the reply; in the other
  // order it could hash a moved-from string.
  util::json_put_str(out, "sha256", util::sha256_hex(text));
  out["text"] = std::move(text);
  return out;
}

}  // namespace kestle::api::cases
