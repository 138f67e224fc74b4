// Spelling against this machine's dictionaries, with the words the project allows.
#include <utility>

#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "writing/spelling.hpp"

namespace kestle::api::cases {

using nlohmann::json;

json run(request::Spelling&& r) {
  const auto allowed = spelling::load_allowed_words(r.project);
  const auto found = spelling::check_paragraphs(r.paragraphs, allowed);
  json out = json::object();
  util::json_put_bool(out, "available", spelling::checker_available());
  out["misspellings"] = spelling::misspelling_to_value(found);
  return out;
}

json run(request::Suggestions&& r) {
  json out = json::object();
  util::json_put_str_list(out, "suggestions", spelling::suggest(r.word, r.most));
  return out;
}

// Both answer the list as stored afterwards, so the page never keeps a stale one.
json run(request::LearnWord&& r) {
  json out = json::object();
  util::json_put_bool(out, "added", spelling::learn_word(r.project, r.word));
  util::json_put_str_list(out, "words", spelling::read_words_file(r.project));
  return out;
}

json run(request::ForgetWord&& r) {
  json out = json::object();
  util::json_put_bool(out, "removed", spelling::forget_word(r.project, r.word));
  util::json_put_str_list(out, "words", spelling::read_words_file(r.project));
  return out;
}

}  // namespace kestle::api::cases
