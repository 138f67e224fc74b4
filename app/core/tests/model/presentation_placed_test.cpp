// Looks placed on a text, and what the author is told about the ones that found no place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/inline_marks.hpp"
#include "model/presentation.hpp"

namespace kestle::presentation {
namespace {

std::string address(std::string_view text) { return *inline_marks::text_hash(text); }

Entry entry(std::string_view text, std::optional<std::uint64_t> para, Look look) {
  return {address(text), para, std::move(look)};
}

// The entry recorded for "Two" lands on paragraph 1, whose text is "## Two", so the heading markup
// is not part of what the address matches. Both "Two" entries fall on that paragraph: the first
// sets the alignment and the second adds only the typeface it was missing. "Gone" matches no
// paragraph and goes to unplaced unchanged. "One" records no index yet is still placed at
// paragraph 0. Markers and page pass through as they were.
TEST(Place, EarlierEntriesWinAndLaterOnesFillGaps) {
  Sheet sheet;
  sheet.entries = {entry("Two", 1, {.align = Align::Center}),
                   entry("Two", 1, {.align = Align::Right, .face = Face{"Garamond", true}}),
                   entry("Gone", 2, {.align = Align::Left}), entry("One", std::nullopt, {.front = true})};
  sheet.markers[0] = Marker{"bullet", "•"};
  sheet.page = Page{595.3f, 842.0f, false, true};

  const PlacedSheet placed = place(sheet, "One\n## Two");
  ASSERT_EQ(placed.looks.size(), 2u);
  EXPECT_EQ(placed.looks.at(0), (Look{.front = true}));
  EXPECT_EQ(placed.looks.at(1), (Look{.align = Align::Center, .face = Face{"Garamond", true}}));
  // Only "One" counts, because the "Two" entries landed on the index they recorded.
  EXPECT_EQ(placed.moved, 1u) << "an entry that records no index counts as moved";
  ASSERT_EQ(placed.unplaced.size(), 1u);
  EXPECT_EQ(placed.unplaced[0], sheet.entries[2]);
  EXPECT_EQ(placed.markers, sheet.markers);
  EXPECT_EQ(placed.page, sheet.page);
}

// "Again." sits at paragraphs 3 and 9 and the entry recorded 7. The distances are 4 and 2, so
// paragraph 9 wins, and since 9 differs from 7 the entry counts as moved.
TEST(Place, AmongEqualParagraphsTheOneNearestTheRecordedIndex) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += (i == 3 || i == 9) ? "Again.\n" : "Line " + std::to_string(i) + "\n";
  Sheet sheet;
  sheet.entries = {entry("Again.", 7, {.align = Align::Justify})};
  const PlacedSheet placed = place(sheet, text);
  ASSERT_EQ(placed.looks.count(9), 1u);
  EXPECT_EQ(placed.moved, 1u);
}

// The warnings depend only on the unplaced looks and the page, so each entry gets a dummy anchor
// and index. A look with both alignment and a marker counts under each kind. Looks that only set
// "front" get no bracketed tally. A page whose last field is true adds its own warning after the
// unplaced one, and one where it is false adds none.
TEST(UnplacedWarnings, CountEachKindOfLook) {
  const Look align{.align = Align::Left};
  const Look align_marker{.align = Align::Left, .marker = Marker{"decimal", std::nullopt}};
  const Look face{.face = Face{"Garamond", false}};
  const Look front{.front = true};
  const Page varies{612, 792, false, true};
  const std::string lost =
      " could not be placed \u2014 the paragraph each was recorded on is no longer in this text, "
      "so it was left as written";
  const std::string page =
      "this document changes page size or orientation part-way through; the export uses the "
      "first section's setup throughout";
  struct Case {
    std::vector<Look> unplaced;
    std::optional<Page> page;
    std::vector<std::string> warnings;
  } cases[] = {
      {{}, Page{612, 792, false, false}, {}},
      {{align}, std::nullopt, {"1 presentation entry" + lost + " (1 \u00d7 alignment)"}},
      {{align_marker, align_marker, face},
       std::nullopt,
       {"3 presentation entries" + lost + " (2 \u00d7 alignment, 2 \u00d7 a list marker, 1 \u00d7 a typeface)"}},
      {{front, front}, std::nullopt, {"2 presentation entries" + lost}},
      {{}, varies, {page}},
      {{face}, varies, {"1 presentation entry" + lost + " (1 \u00d7 a typeface)", page}},
  };
  for (const Case& c : cases) {
    PlacedSheet placed;
    for (const Look& look : c.unplaced) placed.unplaced.push_back({std::string(64, '0'), 0, look});
    placed.page = c.page;
    EXPECT_EQ(unplaced_warnings(placed), c.warnings);
  }
}

}  // namespace
}  // namespace kestle::presentation
