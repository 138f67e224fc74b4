#pragma once
// The Merkle tree over SHA-256 that commits to a manuscript's parts: the tree shape and audit
// paths of a certificate-transparency log, with 0x04 (not 0x00) before a leaf's bytes and 0x01
// before two children. The tree fills from the left and an odd subtree is carried up unpaired,
// so a path never repeats a hash.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/util.hpp"

namespace kestle::daon {

inline constexpr std::uint8_t kLeafPrefix = 0x04;
inline constexpr std::uint8_t kNodePrefix = 0x01;

// SHA-256 of the pieces one after another.
util::Digest sha256_parts(std::span<const std::string_view> pieces);

// The leaf of a part's text: SHA-256(0x04 ‖ text).
util::Digest leaf_hash(std::string_view text);

// The tree hash of the leaves: one leaf is itself; n > 1 is SHA-256(0x01 ‖ tree(first k) ‖
// tree(rest)) with k the largest power of two strictly below n. No leaves: SHA-256 of nothing.
util::Digest tree_hash(std::span<const util::Digest> leaves);

// One step of an audit path: the sibling subtree's hash and its side; `right` means the sibling
// is the right operand of the node hash.
struct Step {
  bool right = false;
  util::Digest hash{};
  bool operator==(const Step&) const = default;
};

// The steps from leaf `index` up to the root, the deepest first; empty for a tree of one leaf.
// `index` must be below the number of leaves.
std::vector<Step> audit_path(std::span<const util::Digest> leaves, std::size_t index);

// 64 hexadecimal digits (either case), high digit first, as 32 bytes; none for anything else.
std::optional<util::Digest> parse_digest_hex(std::string_view text);

}  // namespace kestle::daon
