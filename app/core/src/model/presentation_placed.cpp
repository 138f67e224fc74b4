/*
 * Places a tab's stored paragraph looks on a given text and reports what could not be placed.
 * place hashes the text's paragraphs once, finds each entry's paragraph by its anchor with the
 * recorded index as a hint, and merges entries that land on one paragraph field by field.
 * place_tab first picks the tab's sheet out of a saved state. unplaced_warnings turns the
 * resulting PlacedSheet into messages about entries left unplaced and about a page that varies.
 */
#include <string>
#include <vector>

#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/inline_marks.hpp"
#include "model/presentation.hpp"

namespace kestle::presentation {

namespace {

// Keeps a field already set by an earlier entry. An offered value only fills a field that is still
// absent, and an absent offer leaves it absent.
template <class T>
void fill_gap(std::optional<T>& have, const std::optional<T>& offered) {
  if (!have) have = offered;
}

}  // namespace

PlacedSheet place(const Sheet& sheet, std::string_view text) {
  PlacedSheet out;
  out.markers = sheet.markers;
  out.page = sheet.page;
  // Markers and page are copied whole. With no entries there is nothing to look up, so the text is
  // never hashed.
  if (sheet.entries.empty()) return out;
  const std::vector<std::optional<std::string>> hashes = canonical::paragraph_hashes(text);
  for (const Entry& e : sheet.entries) {
    const std::optional<std::size_t> at = api::find_paragraph_by_hash(hashes, e.anchor, e.para);
    if (!at) {
      out.unplaced.push_back(e);
      continue;
    }
    // An entry with no recorded index also counts as moved, because an absent index never equals
    // the found one.
    if (e.para != std::optional<std::uint64_t>(*at)) ++out.moved;
    // operator[] creates an empty look the first time a paragraph is hit, so the first entry
    // landing there sets every field it carries.
    Look& look = out.looks[*at];
    fill_gap(look.align, e.look.align);
    fill_gap(look.marker, e.look.marker);
    fill_gap(look.face, e.look.face);
    fill_gap(look.front, e.look.front);
    fill_gap(look.space_after, e.look.space_after);
  }
  return out;
}

PlacedSheet place_tab(const checkpoint::Manifest& state, std::string_view tab, std::string_view text) {
  if (!state.presentation) return {};
  auto sheet = state.presentation->find(std::string(tab));
  if (sheet == state.presentation->end()) return {};
  return place(sheet->second, text);
}

std::vector<std::string> unplaced_warnings(const PlacedSheet& placed) {
  std::vector<std::string> out;
  if (!placed.unplaced.empty()) {
    // A single entry adds to each kind it carries. Two unplaced entries that each have an
    // alignment and a typeface give "2 × alignment, 2 × a typeface".
    std::size_t aligns = 0, markers = 0, faces = 0;
    for (const Entry& e : placed.unplaced) {
      aligns += e.look.align ? 1 : 0;
      markers += e.look.marker ? 1 : 0;
      faces += e.look.face ? 1 : 0;
    }
    std::string counts;
    const auto count = [&counts](std::size_t n, std::string_view what) {
      if (n == 0) return;
      if (!counts.empty()) counts += ", ";
      counts += std::to_string(n) + " \u00d7 " + std::string(what);
    };
    count(aligns, "alignment");
    count(markers, "a list marker");
    count(faces, "a typeface");
    const std::size_t n = placed.unplaced.size();
    // A count of 1 reads "1 presentation entry"; any other count reads "entries".
    std::string warning = std::to_string(n) + " presentation entr" + (n == 1 ? "y" : "ies") +
                          " could not be placed \u2014 the paragraph each was recorded on is no longer "
                          "in this text, so it was left as written";
    // Entries that only mark front matter or blank lines after have no kind worth naming.
    if (!counts.empty()) warning += " (" + counts + ")";
    out.push_back(std::move(warning));
  }
  if (placed.page && placed.page->varies) {
    out.emplace_back(
        "this document changes page size or orientation part-way through; the export uses the first "
        "section's setup throughout");
  }
  return out;
}

}  // namespace kestle::presentation
