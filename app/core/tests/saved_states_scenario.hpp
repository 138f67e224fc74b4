#pragma once
// Scenarios over one project's saved states: requests built the way the page builds them.
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::testing {

// A paragraph record and a tab as the page sends them.
inline nlohmann::json para(std::string text, std::size_t level = 0) {
  return {{"level", level}, {"text", std::move(text)}};
}
inline nlohmann::json tab(std::string name, nlohmann::json paragraphs, std::string kind = "prose") {
  return {{"name", std::move(name)}, {"kind", std::move(kind)}, {"paragraphs", std::move(paragraphs)}};
}
// `{para(...)}` is always a list of paragraphs: as a plain json argument, one compiler makes a single
// braced value the value itself and another a one-element array.
inline nlohmann::json tab(std::string name, std::initializer_list<nlohmann::json> paragraphs,
                          std::string kind = "prose") {
  nlohmann::json list = nlohmann::json::array();
  for (const nlohmann::json& p : paragraphs) list.push_back(p);
  return tab(std::move(name), std::move(list), std::move(kind));
}

class SavedStates : public Scenario {
 protected:
  using json = nlohmann::json;

  std::string project() const { return (temp() / "book").string(); }

  // A "checkpoint" request; `parent` left out when there is none.
  json checkpoint_req(json tabs, std::optional<std::string> parent, std::string note,
                      json presentation = json::array()) const {
    json req = {{"cmd", "checkpoint"},
                {"project", project()},
                {"tabs", std::move(tabs)},
                {"note", std::move(note)},
                {"presentation", std::move(presentation)}};
    if (parent) req["parent"] = *parent;
    return req;
  }
  json checkpoint(json tabs, std::optional<std::string> parent = std::nullopt, std::string note = "save",
                  json presentation = json::array()) {
    return ok(checkpoint_req(std::move(tabs), std::move(parent), std::move(note), std::move(presentation)));
  }

  // A request on this project with the other members given.
  json on_project(std::string cmd, json fields = json::object()) const {
    fields["cmd"] = std::move(cmd);
    fields["project"] = project();
    return fields;
  }

  json log() { return ok(on_project("log")); }

  // The saved state's record exactly as stored in the history folder.
  json manifest(const std::string& id) const {
    return util::json::parse(util::read_file(std::filesystem::path(project()) / "checkpoints" / (id + ".json")));
  }
};

}  // namespace kestle::testing
