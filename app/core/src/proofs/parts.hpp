#pragma once
// A manuscript cut into parts at its headings of one level, each part hashed into a leaf of the
// Merkle tree (daon), so that one chapter can be disclosed with a proof that it belongs to the
// whole without showing the others.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::parts {

struct ManuscriptPart {
  std::string label;           // the opening heading's body; empty when the part opens otherwise
  std::string text;            // its canonical lines joined by "\n"
  std::size_t first = 0;       // index of its first line in the manuscript
  std::size_t paragraphs = 0;  // its number of lines
  bool operator==(const ManuscriptPart&) const = default;
};

// One paragraph per line of a canonical text (a CR before LF dropped, no empty last line).
std::vector<canonical::ParaInput> read_paragraphs(std::string_view text);

// The smallest heading level among the paragraphs; none without headings.
std::optional<std::size_t> top_heading_level(std::span<const canonical::ParaInput> paragraphs);

// Cuts the rendered paragraphs at every heading of exactly `level` (0 cuts like 1). Headings of
// other levels stay inside their part; lines before the first cut form a part with an empty
// label. An empty text has no parts.
std::vector<ManuscriptPart> split_at_headings(const std::vector<canonical::ParaInput>& paragraphs, std::size_t level);

std::vector<util::Digest> leaf_hashes(std::span<const ManuscriptPart> parts);

// The tree hash of the leaves; InvalidData "a parts root commits to at least one part" when
// there are none, since the hash of nothing would commit to no text at all.
util::Digest root(std::span<const util::Digest> leaves);

}  // namespace kestle::parts
