/*
 * Hashes a list of leaf digests into one root, and produces the sibling path that places one leaf
 * under that root. Leaf and inner-node inputs begin with different one-byte prefixes, so the two
 * kinds of input differ in their first byte. tree_hash and audit_path split every range at the
 * same point, split_point. So the steps of a path are the sibling subtrees that tree_hash
 * combines, and each sibling is recomputed with tree_hash. parse_digest_hex turns 64 hex digits
 * back into a digest.
 */
#include "proofs/daon.hpp"

#include <algorithm>
#include <bit>

namespace kestle::daon {

namespace {

// A view over the digest's raw bytes without copying, valid only while `d` lives.
std::string_view bytes_of(const util::Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

util::Digest node_hash(const util::Digest& left, const util::Digest& right) {
  const char prefix = static_cast<char>(kNodePrefix);
  // The pieces view the local `prefix`, so they must be hashed before it goes out of scope, as
  // they are here.
  const std::string_view pieces[] = {std::string_view(&prefix, 1), bytes_of(left), bytes_of(right)};
  return sha256_parts(pieces);
}

// The largest power of two strictly below n (n > 1).
std::size_t split_point(std::size_t n) { return std::bit_floor(n - 1); }

// Returns -1 for anything that is not a hex digit; parse_digest_hex rejects the whole text on it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

util::Digest sha256_parts(std::span<const std::string_view> pieces) {
  util::Sha256 sha;
  for (std::string_view p : pieces) sha.update(p);
  return util::sha256_finish(sha);
}

util::Digest leaf_hash(std::string_view text) {
  const char prefix = static_cast<char>(kLeafPrefix);
  const std::string_view pieces[] = {std::string_view(&prefix, 1), text};
  return sha256_parts(pieces);
}

util::Digest tree_hash(std::span<const util::Digest> leaves) {
  // The empty tree is the hash of zero bytes, with no prefix at all.
  if (leaves.empty()) return sha256_parts({});
  // A single leaf is returned unchanged, with no node prefix, since it already carries the leaf
  // prefix.
  if (leaves.size() == 1) return leaves[0];
  // For 5 leaves, bit_floor(4) = 4 splits them 4 + 1; for 4 leaves, bit_floor(3) = 2 splits them 2
  // + 2.
  const std::size_t k = split_point(leaves.size());
  return node_hash(tree_hash(leaves.first(k)), tree_hash(leaves.subspan(k)));
}

std::vector<Step> audit_path(std::span<const util::Digest> leaves, std::size_t index) {
  std::vector<Step> path;
  while (leaves.size() > 1) {
    // Descend towards the leaf; the steps found on the way down are the shallowest, so they go
    // to the back of the path.
    const std::size_t k = split_point(leaves.size());
    // Example with 5 leaves and index 2: push right tree(leaf 4) and keep 4 leaves; then push left
    // tree(0,1) and index becomes 0; then push right leaf 3. Reversing gives [leaf 3, tree(0,1),
    // leaf 4].
    if (index < k) {
      // Each step rehashes the whole sibling subtree, so one path costs about as much as hashing
      // the tree.
      path.push_back({true, tree_hash(leaves.subspan(k))});
      leaves = leaves.first(k);
    } else {
      path.push_back({false, tree_hash(leaves.first(k))});
      leaves = leaves.subspan(k);
      // The index is made relative to the right half it now lies in.
      index -= k;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::optional<util::Digest> parse_digest_hex(std::string_view text) {
  util::Digest out{};
  // Exactly two digits per byte are required; shorter, longer or empty text yields nothing.
  if (text.size() != 2 * out.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // `<<` binds tighter than `|`, so the digits "a5" give 10 << 4 | 5 = 0xa5.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace kestle::daon
