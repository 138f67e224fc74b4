#pragma once
// Regular expressions over UTF-8 text, on PCRE2: Perl syntax, Unicode classes (\d \s \w \b by Unicode
// properties), compiled to machine code where the library can.
//
// A pattern is compiled once and may be shared by threads; every search is independent.
//
// Runaway searches are bounded: a search that hits the match limit or the heap limit counts as no match,
// at limits far above what any real document needs. An alternative that ends in fixed text (such as
// "(?s)<w:p>.*?</w:p>") is never tried past the last occurrence of that text, so a text full of
// unclosed elements costs one pass instead of one pass per element.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestle::regex {

// Byte offsets of a match in the searched text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Span&) const = default;
};

// A match with its groups: groups[0] is the whole match, groups[i] the i-th group. A group that took no
// part in the match is none, which is not the same as a group that matched the empty text.
struct Match {
  Span span;
  std::vector<std::optional<std::string_view>> groups;

  std::string_view text() const { return *groups[0]; }
  // The group's text; none for a group that took no part or a number beyond the pattern's groups.
  std::optional<std::string_view> group(std::size_t i) const { return i < groups.size() ? groups[i] : std::nullopt; }
};

class Pattern {
 public:
  // Compiles the pattern (UTF, Unicode properties). A pattern that does not compile throws
  // Error(InvalidInput, "the pattern {source} does not compile: {reason} at offset {n}").
  explicit Pattern(std::string_view source);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const std::string& source() const { return source_; }
  // The number of groups, not counting the whole match.
  std::size_t group_count() const { return group_count_; }

  // The leftmost match; alternatives are tried left to right and the first that matches at a position
  // wins. A text that is not UTF-8 has no match.
  std::optional<Span> first(std::string_view text) const;
  std::optional<Match> first_groups(std::string_view text) const;

  // Every match from left to right, none overlapping; after an empty match the search goes on one
  // character (not one byte) further.
  std::vector<Match> all(std::string_view text) const;

  struct Piece;

 private:
  std::string source_;
  std::size_t group_count_ = 0;
  std::vector<Piece> pieces_;
};

}  // namespace kestle::regex
