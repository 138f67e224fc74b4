/*
 * Turns each cut part's paragraph records into canonical text, a kind and a presentation sheet.
 * finish_parts applies two record edits (centring scene breaks, then spacing after headings) and
 * renders the records to canonical text. It then collects the most common list marker per depth
 * and the looks of single records, anchoring each look to a line of that text by its paragraph
 * address. classify_part decides the kind from shares computed over the records that have text.
 */
#include "docx/docx_finish.hpp"

#include <algorithm>

#include "base/util.hpp"
#include "docx/docx_setup.hpp"
#include "model/canonical.hpp"
#include "model/inline_marks.hpp"

namespace kestle::docx {

namespace {

using presentation::Marker;

bool blank(std::string_view text) { return canonical::detail::trim_white(text).empty(); }

// The order of markers that decides ties: by format, then by text with none first.
bool marker_less(const Marker& a, const Marker& b) {
  if (a.format != b.format) return a.format < b.format;
  return a.text < b.text;  // std::optional orders none first
}

// Step 1: a scene-break line that has no alignment of its own is centred.
void centre_scene_breaks(std::vector<DocxParagraph>& records) {
  for (DocxParagraph& r : records) {
    // List items, headings and records already aligned are left alone; the test runs on the
    // trimmed text with inline marks removed.
    if (r.item || heading_level(r.style) != 0 || r.align) continue;
    const std::string plain = inline_marks::plain_text(canonical::detail::trim_white(r.text));
    if (is_scene_break(plain)) r.align = presentation::Align::Center;
  }
}

// Step 2: blank records right after a heading become its space after; a page break ends them.
void space_after_headings(std::vector<DocxParagraph>& records) {
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    // Only a heading with text collects space. Example: a heading followed by two blank records
    // and then text gets space_after 2; the count is capped at 255 to fit the byte.
    if (heading_level(records[i].style) == 0 || blank(records[i].text)) continue;
    std::size_t k = 0;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      const DocxParagraph& next = records[j];
      // A list item, another heading, a record with text or a page-break record ends the run of
      // blanks.
      if (next.item || heading_level(next.style) != 0 || !blank(next.text) ||
          next.text.find('\f') != std::string::npos) {
        break;
      }
      ++k;
    }
    if (k > 0) records[i].space_after = static_cast<std::uint8_t>(std::min<std::size_t>(k, 255));
  }
}

presentation::Markers markers_by_depth(const std::vector<DocxParagraph>& records) {
  std::map<std::uint64_t, std::vector<std::pair<Marker, std::uint64_t>>> counts;
  for (const DocxParagraph& r : records) {
    if (!r.item || !r.marker) continue;
    // Equal markers at one depth share a count, so each list holds distinct markers in first-seen
    // order.
    auto& list = counts[r.item->depth];
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.first == *r.marker; });
    if (found == list.end()) {
      list.emplace_back(*r.marker, 1);
    } else {
      ++found->second;
    }
  }
  presentation::Markers out;
  for (auto& [depth, list] : counts) {
    // Sorting into marker order before pick_marker makes a tie go to the lowest marker rather than
    // the first one seen.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return marker_less(a.first, b.first); });
    out[depth] = pick_marker(list);
  }
  return out;
}

// Steps 6 and 7: one entry per record with a look and an address, placed on the line of the canonical
// text that has its address (successive equal addresses taking successive lines).
std::vector<presentation::Entry> entries_of(const std::vector<DocxParagraph>& records,
                                            const presentation::Markers& markers, std::string_view text) {
  std::vector<presentation::Entry> entries;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DocxParagraph& r = records[i];
    presentation::Look look;
    look.align = r.align;
    if (r.face) look.face = presentation::Face{*r.face, r.whole};
    look.front = r.front;
    look.space_after = r.space_after;
    look.marker = r.marker;
    if (r.item && r.marker) {
      const auto shared = markers.find(r.item->depth);
      // A marker equal to its depth's shared marker is left to the sheet's markers, so the entry
      // carries only what differs.
      if (shared != markers.end() && shared->second == *r.marker) look.marker.reset();
    }
    // Records with no look, or whose text gives no address, get no entry.
    if (look.empty()) continue;
    auto anchor = inline_marks::text_hash(r.text);
    if (!anchor) continue;
    entries.push_back({std::move(*anchor), i, std::move(look)});
  }
  const std::vector<std::optional<std::string>> lines = canonical::paragraph_hashes(text);
  std::size_t start = 0;
  for (presentation::Entry& e : entries) {
    const auto at = [&](std::size_t k) { return lines[k] && *lines[k] == e.anchor; };
    std::optional<std::size_t> found;
    for (std::size_t k = start; k < lines.size() && !found; ++k) {
      if (at(k)) found = k;
    }
    if (found) {
      start = *found + 1;
    } else {
      for (std::size_t k = 0; k < lines.size() && !found; ++k) {
        if (at(k)) found = k;
      }
    }
    // An address no line has leaves the entry without a paragraph.
    e.para = found ? std::optional<std::uint64_t>(*found) : std::nullopt;
  }
  return entries;
}

}  // namespace

std::string_view kind_name(PartKind kind) {
  switch (kind) {
    case PartKind::Prose:
      return "prose";
    case PartKind::Outline:
      return "outline";
    case PartKind::Notes:
      return "notes";
    case PartKind::Unsure:
      return "unsure";
    case PartKind::Empty:
      return "empty";
  }
  // Reached only for a value outside the enumerators.
  return "unsure";
}

std::size_t heading_level(const std::optional<std::string>& style) {
  // Examples: "Heading" gives 1, "Heading3" 3, "Heading12" 6, "Headingx" 1; a style not beginning
  // with "Heading" gives 0.
  if (!style || style->size() < 7 || !style->starts_with("Heading")) return 0;
  if (style->size() == 7) return 1;
  const auto n = read_u64(std::string_view(*style).substr(7));
  if (!n) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*n, 6));
}

presentation::Marker pick_marker(const std::vector<std::pair<presentation::Marker, std::uint64_t>>& counts) {
  const std::pair<Marker, std::uint64_t>* best = nullptr;
  for (const auto& pair : counts) {
    // Only a strictly greater count replaces the best, so among equal counts the earliest in the
    // list wins; an empty list gives a default marker.
    if (best == nullptr || pair.second > best->second) best = &pair;
  }
  return best ? best->first : Marker{};
}

PartKind classify_part(const std::vector<DocxParagraph>& records) {
  std::size_t n = 0, items = 0, headings = 0, quotes = 0, words = 0;
  for (const DocxParagraph& r : records) {
    // Blank records count toward nothing, so every share is over paragraphs with text.
    if (blank(r.text)) continue;
    ++n;
    if (r.item) ++items;
    // Headings here are counted by the style prefix alone, whatever follows it.
    if (r.style && r.style->starts_with("Heading")) ++headings;
    const std::string_view lead = canonical::detail::trim_white(r.text);
    if (lead.starts_with("\"") || lead.starts_with("\u201C")) ++quotes;
    words += util::split_whitespace(r.text).size();
  }
  if (n == 0) return PartKind::Empty;
  const double count = static_cast<double>(n);
  const double g = static_cast<double>(items) / count;
  const double h = static_cast<double>(headings) / count;
  const double q = static_cast<double>(quotes) / count;
  const double w = static_cast<double>(words) / count;
  // Rules run in order and the first that holds decides. Example: 2000 paragraphs with 50 list
  // items (g 0.025) and 20 headings (h 0.01) are prose by this rule; 100 paragraphs averaging 10
  // words, with few items and headings, fall to notes below.
  if (g < 0.05 && n >= 1501 && h < 0.02) return PartKind::Prose;
  if (g > 0.3 || h > 0.25) return PartKind::Outline;
  if (w < 12) return PartKind::Notes;
  if (g < 0.1 && w > 18 && h < 0.05 && q > 0.05) return PartKind::Prose;
  // Parts left over with a notable share of list items or headings are notes; the rest stay
  // unsure.
  if (g >= 0.1 || h >= 0.02) return PartKind::Notes;
  return PartKind::Unsure;
}

std::vector<DocxPart> finish_parts(std::vector<RawPart> parts, const std::optional<presentation::Page>& page,
                                   std::map<std::string, presentation::Sheet>& sheets) {
  std::vector<DocxPart> out;
  out.reserve(parts.size());
  for (auto& [name, records] : parts) {
    // Both edits run before the look entries are built, since they set the alignment and space
    // after that entries_of reads.
    centre_scene_breaks(records);
    space_after_headings(records);
    std::vector<canonical::ParaInput> inputs;
    inputs.reserve(records.size());
    for (const DocxParagraph& r : records) inputs.push_back({heading_level(r.style), r.item, r.text});
    std::string text = canonical::render(inputs);

    presentation::Sheet sheet;
    // The shared markers are computed before the entries, which drop markers equal to them.
    sheet.markers = markers_by_depth(records);
    sheet.page = page;
    sheet.entries = entries_of(records, sheet.markers, text);
    if (sheet.page || !sheet.markers.empty() || !sheet.entries.empty()) {
      // The key is copied from the name before the name is moved into the part below; a later part
      // with the same name overwrites this sheet.
      sheets[name ? *name : std::string(kMainPart)] = std::move(sheet);
    }
    out.push_back({std::string(kind_name(classify_part(records))), std::move(text), std::move(name)});
  }
  return out;
}

}  // namespace kestle::docx
