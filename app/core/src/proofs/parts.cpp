/*
 * Reads a canonical manuscript into paragraphs and cuts the rendered paragraphs into parts at
 * headings of one chosen level. It then hashes each part's text into a leaf and combines the
 * leaves into one root. Callers go read_paragraphs, then optionally top_heading_level to pick the
 * level, then split_at_headings, leaf_hashes and root. The order of the parts fixes the order of
 * the leaves.
 */
#include "proofs/parts.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "proofs/daon.hpp"

namespace kestle::parts {

namespace {

// The views point into text, so they stay valid only while text lives.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  util::Lines lines{text};
  while (auto line = util::next_line(lines)) out.push_back(*line);
  return out;
}

// The lines are joined by "\n" with none after the last; an empty span gives an empty string.
std::string joined(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<canonical::ParaInput> read_paragraphs(std::string_view text) {
  std::vector<canonical::ParaInput> out;
  for (std::string_view line : lines_of(text)) out.push_back(canonical::parse_line(line));
  return out;
}

// Only a level above 0 counts as a heading: levels 0, 2, 1, 3 give 1.
std::optional<std::size_t> top_heading_level(std::span<const canonical::ParaInput> paragraphs) {
  std::optional<std::size_t> top;
  for (const canonical::ParaInput& p : paragraphs) {
    if (p.level > 0 && (!top || p.level < *top)) top = p.level;
  }
  return top;
}

std::vector<ManuscriptPart> split_at_headings(const std::vector<canonical::ParaInput>& paragraphs, std::size_t level) {
  if (paragraphs.empty()) return {};
  const std::size_t cut_level = level == 0 ? 1 : level;
  const std::string text = canonical::render(paragraphs);
  if (text.empty()) return {};
  // These views point into the local text, so each part copies its lines through joined before the
  // text goes away.
  const std::vector<std::string_view> lines = lines_of(text);

  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (canonical::line_body(lines[i]).first == cut_level) cuts.push_back(i);
  }
  // With lines [prose, heading A, prose, heading B] at level 1, the cuts [1, 3] gain a leading 0,
  // giving parts of 1, 2 and 1 lines labelled "", "A" and "B".
  if (cuts.empty() || cuts.front() != 0) cuts.insert(cuts.begin(), 0);

  std::vector<ManuscriptPart> out;
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const std::size_t first = cuts[c];
    const std::size_t next = c + 1 < cuts.size() ? cuts[c + 1] : lines.size();
    const auto [line_level, body] = canonical::line_body(lines[first]);
    out.push_back({line_level == cut_level ? std::string(body) : std::string(),
                   joined(std::span(lines).subspan(first, next - first)), first, next - first});
  }
  return out;
}

std::vector<util::Digest> leaf_hashes(std::span<const ManuscriptPart> parts) {
  std::vector<util::Digest> out;
  out.reserve(parts.size());
  for (const ManuscriptPart& p : parts) out.push_back(daon::leaf_hash(p.text));
  return out;
}

util::Digest root(std::span<const util::Digest> leaves) {
  if (leaves.empty()) throw Error(ErrorKind::InvalidData, "a parts root commits to at least one part");
  return daon::tree_hash(leaves);
}

}  // namespace kestle::parts
