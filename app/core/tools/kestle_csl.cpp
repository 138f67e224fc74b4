// kestle-csl STYLE LIBRARY.bib: the CSL-JSON items that the processor is given for every entry of the
// library, one citation of each entry and then the repeats listed in CITES (lines "key|locator"), and
// our renderings of them, as one JSON document for the comparison script in tools/csl-compare.
#include <iostream>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/inline_marks.hpp"
#include "sources/citations.hpp"
#include "sources/import.hpp"

using namespace kestle;

namespace {

// Runs as the other processor writes them: <i> and <b>, nothing else.
std::string html(const sources::Runs& runs) {
  std::string out;
  for (const sources::CitationRun& r : runs) {
    std::string t = r.text;
    if (r.bold) t = "<b>" + t + "</b>";
    if (r.italic) t = "<i>" + t + "</i>";
    out += t;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kestle-csl STYLE LIBRARY.bib [CITES]\n";
    return 2;
  }
  try {
    const sources::ParseResult parsed = sources::parse_sources(util::read_file(argv[2]));
    for (const std::string& p : parsed.problems) std::cerr << p << "\n";
    std::vector<inline_marks::InlineCitation> cites;
    for (const auto& [key, entry] : parsed.entries.items()) cites.push_back({key, std::nullopt});
    if (argc > 3) {
      const std::string text = util::read_file(argv[3]);
      util::Lines lines{text};
      while (auto line = util::next_line(lines)) {
        if (line->empty()) continue;
        const std::size_t bar = line->find('|');
        inline_marks::InlineCitation c{std::string(line->substr(0, bar)), std::nullopt};
        if (bar != std::string_view::npos) c.locator = std::string(line->substr(bar + 1));
        cites.push_back(std::move(c));
      }
    }
    const sources::RenderedCitations r = sources::render_citations(parsed.entries, argv[1], cites);
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [key, entry] : parsed.entries.items())
      items.push_back(csl::item_to_json(csl::item_from_entry(key, entry)));
    out["items"] = std::move(items);
    nlohmann::json requests = nlohmann::json::array();
    for (const inline_marks::InlineCitation& c : cites) {
      nlohmann::json q = {{"id", c.key}};
      if (c.locator) {
        const csl::Locator l = sources::parse_locator(*c.locator);
        q["label"] = l.label;
        q["locator"] = l.value;
      }
      requests.push_back(std::move(q));
    }
    out["cites"] = std::move(requests);
    nlohmann::json citations = nlohmann::json::array();
    for (const auto& c : r.citations) citations.push_back(c ? html(*c) : "");
    out["citations"] = std::move(citations);
    nlohmann::json bibliography = nlohmann::json::array();
    for (const auto& [key, runs] : r.bibliography) bibliography.push_back({key, html(runs)});
    out["bibliography"] = std::move(bibliography);
    std::cout << util::json::dump(out) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
