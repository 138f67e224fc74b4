#pragma once
// The paragraph differ: compares two versions of a tab's canonical text paragraph by paragraph, decides
// every paragraph's fate (unchanged, moved, changed in place, added, removed) and builds the outline of
// sections, the changes in reading order and the word-level runs the author is shown.
// A pure computation on two strings: no files, no state between calls.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/canonical.hpp"

namespace kestle::diff {

enum class ChangeOp { Unchanged, Added, Removed, Changed, Moved };
enum class SectionStatus { Unchanged, Added, Removed, Renamed, Moved, Changed };
enum class RunOp { Unchanged, Added, Removed };

// The words the diff reply shows for each value.
std::string_view name(ChangeOp op);
std::string_view name(SectionStatus status);
std::string_view name(RunOp op);

// One paragraph prepared for comparison.
struct DiffParagraph {
  std::string line;                // exactly as the text holds it, markup included
  canonical::ParaInput paragraph;  // the parsed line
  std::string plain;               // the text the author reads, note text included
  std::vector<std::string> words;  // runs of non-white-space of `plain`, sorted byte-wise, repeats kept
  std::size_t word_count = 0;
  bool blank = false;  // `plain` is nothing but white space
};

struct WordRun {
  RunOp op = RunOp::Unchanged;
  std::string text;  // words with the white space after them, as they stand in the plain text
  bool operator==(const WordRun&) const = default;
};

struct DiffSection {
  std::string title;  // heading text with inline marks; new side's when present there; empty when leading
  std::size_t level = 0;
  std::optional<std::size_t> heading_before;
  std::optional<std::size_t> heading_after;
  std::optional<std::string> title_before;  // only for a section on both sides whose title differs
  SectionStatus status = SectionStatus::Unchanged;
  std::size_t paragraphs_added = 0;
  std::size_t paragraphs_removed = 0;
  std::size_t paragraphs_changed = 0;
  std::size_t paragraphs_moved = 0;
  std::size_t paragraphs_unchanged = 0;
  std::size_t words_added = 0;
  std::size_t words_removed = 0;
};

struct DiffChange {
  ChangeOp op = ChangeOp::Unchanged;
  std::optional<std::size_t> before;
  std::optional<std::size_t> after;
  std::size_t section = 0;  // index into ParagraphDiff::sections
  std::optional<canonical::ParaInput> was;
  std::optional<canonical::ParaInput> now;
  bool edited = false;      // moved, and the line differs
  bool same_words = false;  // both sides present and their plain texts equal
  std::size_t words_added = 0;
  std::size_t words_removed = 0;
  std::optional<std::size_t> block;  // move block of a "moved" change
  std::vector<WordRun> runs;         // kept only for the changes the caller asked for
};

struct ParagraphDiff {
  std::vector<DiffSection> sections;
  std::vector<DiffChange> changes;
  std::size_t paragraphs_added = 0;
  std::size_t paragraphs_removed = 0;
  std::size_t paragraphs_changed = 0;
  std::size_t paragraphs_moved = 0;
  std::size_t paragraphs_unchanged = 0;
  std::size_t moved_and_edited = 0;
  std::size_t words_added = 0;
  std::size_t words_removed = 0;
  std::size_t sections_added = 0;
  std::size_t sections_removed = 0;
  std::size_t sections_renamed = 0;
  std::size_t sections_moved = 0;
  std::size_t sections_changed = 0;
  bool identical = false;
};

// Which changes keep their word runs; word counts are computed whatever the detail.
struct RunDetail {
  enum class Kind { None, Section, All };
  Kind kind = Kind::None;
  std::size_t section = 0;  // for Kind::Section

  static RunDetail none() { return {}; }
  static RunDetail all() { return {Kind::All, 0}; }
  static RunDetail only_section(std::size_t k) { return {Kind::Section, k}; }
};

// Compares two canonical texts. Accepts any two strings; throws ErrorKind::Internal only if the
// differ's own bookkeeping breaks, never aborting the process.
ParagraphDiff diff_paragraphs(std::string_view old_text, std::string_view new_text, RunDetail detail);

// diff_paragraphs(text, text, detail) without its list of changes, which would all be "unchanged": the
// outline and the counters alone, from the headings and the number of paragraphs.
ParagraphDiff unchanged_outline(std::string_view text);

std::vector<DiffParagraph> prepare_paragraphs(std::string_view text);
DiffParagraph prepare_paragraph(std::string_view line);

// Shared-word similarity of two paragraphs, 0 to 1, in single precision.
float dice(const DiffParagraph& a, const DiffParagraph& b);
// The in-place pairing score: blanks only match equal blanks; headings of one level score at least 0.4.
float pair_score(const DiffParagraph& a, const DiffParagraph& b);

using IndexPairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Matches two key sequences on common prefix and suffix, keys unique to both sides, and a common
// subsequence where no unique key is left. Appends (old_base + i, new_base + j), increasing in both.
void match_unique(std::span<const std::string_view> old_keys, std::span<const std::string_view> new_keys,
                  std::size_t old_base, std::size_t new_base, IndexPairs& pairs);

// The word tokens of a text: each run of non-white-space with the white space after it, a leading run
// of white space standing alone. The tokens cover the text exactly.
std::vector<std::string_view> tokens(std::string_view text);

// One side of a comparison of tabs: a tab's name and its canonical text, which the caller keeps for as long
// as the iteration runs (two states that share a text need not hold it twice).
struct NamedText {
  std::string name;
  std::string_view text;
};

struct TabDiff {
  std::string name;
  ParagraphDiff diff;  // empty when `known_outline` is set
  // For a tab given in TabDiffState::equal_outlines: that outline, shared rather than copied into `diff`.
  std::shared_ptr<const ParagraphDiff> known_outline;
  bool present_before = false;
  bool present_after = false;

  // The comparison: `known_outline` when set, else `diff`.
  const ParagraphDiff& result() const { return known_outline ? *known_outline : diff; }
};

// The iteration behind the diff command: one comparison per listed tab name.
struct TabDiffState {
  std::vector<std::string> names;
  std::optional<std::string> keep;  // when set, only this tab is compared
  std::vector<NamedText> old_tabs;
  std::vector<NamedText> new_tabs;
  RunDetail detail;
  std::size_t next = 0;  // position in `names`
  // False: a tab whose two texts are equal gets only its outline and counters (see `unchanged_outline`), for
  // a caller that shows no unchanged paragraph.
  bool list_equal_tabs = true;
  // With `list_equal_tabs` false: by tab name, the outline of a tab the caller knows to be equal on both
  // sides without holding its text (the texts of those tabs may be left empty).
  std::map<std::string, std::shared_ptr<const ParagraphDiff>, std::less<>> equal_outlines;
};

// The next tab's comparison, or none when the names are used up.
std::optional<TabDiff> next_tab_diff(TabDiffState& state);

}  // namespace kestle::diff
