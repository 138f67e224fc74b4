#pragma once
// The neutral tree that every way into the source model passes through: "sources.yml" is read into
// it from YAML events, and the CSL-JSON, Word and BibLaTeX readers build it; one reader then turns it
// into entries, so every value is checked by the same rules, and one writer lays out the YAML text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/sources.hpp"

namespace kestle::sources::tree {

// Where a node stood in the YAML text (1-based); none for trees built from other formats.
struct Place {
  std::size_t line = 0;
  std::size_t column = 0;
};

struct Node {
  enum class Kind { null, scalar, sequence, mapping };
  // Declared rather than implied: deciding whether an implied one exists would need a pair of Nodes,
  // which cannot be made before Node is complete.
  Node() {}
  explicit Node(Kind k) : kind(k) {}
  Kind kind = Kind::null;
  // A scalar's text; `plain` when it was written unquoted (only plain scalars read as integers).
  std::string text;
  bool plain = false;
  std::vector<Node> items;                     // sequence
  std::vector<std::pair<Node, Node>> members;  // mapping, in written order
  std::optional<Place> place;

  static Node scalar(std::string text, bool plain = false);
  static Node integer(std::string digits) { return scalar(std::move(digits), true); }
  static Node sequence() { return Node(Kind::sequence); }
  static Node mapping() { return Node(Kind::mapping); }
  // Appends a member to a mapping.
  Node& put(std::string key, Node value);
};

// Nesting deeper than this is refused: a hostile file must not exhaust the stack.
inline constexpr std::size_t kMaxDepth = 32;

// The first YAML document of the text as a tree. Anchors, aliases, a second document and nesting
// deeper than kMaxDepth are refused. Errors: ErrorKind::InvalidData "{what} at line L, column C".
Node read_yaml(std::string_view text);

// Block-style YAML: texts that would read back as anything else (numbers, booleans, null, dates,
// leading or trailing blanks, ": ") are double-quoted. Ends with a line feed.
std::string write_yaml(const Node& root);

// An error message with the node's place, when it has one.
std::string at(std::string_view what, const Node& node);

// The model and the tree. Reading fails with ErrorKind::InvalidData naming the value and its place:
// a field the model does not know, a repeated field or key, a value of the wrong form.
SourceEntry entry_from_tree(const Node& node);
Node entry_to_tree(const SourceEntry& entry);
SourceLibrary library_from_tree(const Node& node);
Node library_to_tree(const SourceLibrary& library);

// A publisher: its name alone, or with a place; none without a name (a place alone is dropped).
std::optional<Node> publisher(std::optional<std::string> name, std::optional<std::string> location);

// Formats of "number or text" values: digits alone become an integer node.
Node number_or_text(std::string_view text);

}  // namespace kestle::sources::tree
