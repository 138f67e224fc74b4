#pragma once
// The sample project: a small novel in two drafts that exercises most of the system at once
// (headings, emphasis, a list, scene and page breaks, a line break, pictures, four scripts, comments,
// centred paragraphs, a typeface, the manuscript role). It is built by sending ordinary requests, as
// the page would, so every file is written by the commands' own cases with their own checks; nothing
// here touches the project's files.
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/canonical.hpp"

namespace kestle::fixture {

struct FixtureReply {
  std::string first;   // the first saved state's id; empty when its reply had none
  std::string second;  // the second's
  std::string image;   // the picture's digest; empty when the reply had none
  std::string manuscript;
};

// Runs one request (a JSON object with its "cmd") and gives its reply, or throws its error.
using Send = std::function<nlohmann::json(nlohmann::json)>;

// Sends the ten requests in order; the first error ends it, unchanged, and what was done stays.
FixtureReply build_sample(const std::string& project, const Send& send);

// {"first", "image", "manuscript", "second"}.
nlohmann::json reply_to_json(const FixtureReply& reply);

// The manuscript's paragraphs for the first or second draft, "{DOT}" replaced by the digest.
std::vector<canonical::ParaInput> manuscript_paragraphs(bool second_draft, const std::string& digest);
// One chapter: its title, the road sentence with its number, the counting lines, its picture or list,
// and the passage that closes every chapter with a scene break and a page break.
std::vector<canonical::ParaInput> chapter(std::uint64_t number, const std::string& title, bool second_draft);
// The four notes tabs as "checkpoint" sends tabs: {"name", "kind": "notes", "paragraphs"}.
nlohmann::json notes_tabs(const std::string& digest);

canonical::ParaInput heading(std::string text);
canonical::ParaInput list_item(bool ordered, std::size_t depth, std::string text);

}  // namespace kestle::fixture
