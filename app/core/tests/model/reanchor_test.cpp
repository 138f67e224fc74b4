/*
 * Tests how reanchor carries a parent state's per-tab sheets of looks onto new tab texts. Each
 * look is anchored by a paragraph's canonical hash and keeps a paragraph index as a hint. The
 * fixture can store the old text, and it builds a manifest whose tab "T" names that text by its
 * SHA-256 digest and holds the sheet. `carried` runs reanchor over one new tab and returns the
 * sheet kept under "T". Cases cover edited, moved, removed, blanked and rewritten paragraphs,
 * repeats told apart by hint, and sheets left untouched.
 */
#include <gtest/gtest.h>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/presentation.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::presentation {
namespace {

using checkpoint::Manifest;
using checkpoint::TabRef;
using checkpoint::TabToSave;

// Five distinct one-line paragraphs, indexed 0 (Alpha) to 4 (Echo) by the tests below.
const std::string kOld =
    "Alpha one two three\n"
    "Bravo four five six\n"
    "Charlie seven eight nine\n"
    "Delta ten eleven twelve\n"
    "Echo thirteen fourteen fifteen";

// `at` throws when `line` is past the last paragraph, and the dereference needs that paragraph to
// have a hash.
std::string address(std::string_view text, std::size_t line) { return *canonical::paragraph_hashes(text).at(line); }

Entry look_at(std::string_view text, std::size_t line) {
  // Right alignment gives every entry a look that differs from a default one, so carrying it over
  // can be checked.
  return Entry{address(text, line), line, Look{.align = Align::Right}};
}

class Reanchor : public ::testing::Test {
 protected:
  // A parent whose tab "T" holds `old_text` (stored unless told otherwise) and carries `sheet`.
  Manifest parent(const std::string& old_text, const Sheet& sheet, bool stored = true) {
    // With `stored` false the old text never enters the store, so reanchor cannot read it back.
    if (stored) store::put(store_, old_text);
    Manifest m;
    m.tabs = {TabRef{"T", "doc", util::sha256_hex(old_text), "material", std::nullopt}};
    m.presentation = Presentation{{"T", sheet}};
    return m;
  }
  Sheet carried(const Manifest& m, const std::string& new_text, const std::string& name = "T") {
    const std::vector<TabToSave> tabs{{name, "doc", new_text}};
    // reanchor reads the parent's old text from the store in the same folder that `store_` was
    // opened on.
    auto out = reanchor(dir_.path(), m, tabs);
    EXPECT_TRUE(out.has_value());
    // The sheet is always read under "T", whatever name the saved tab has.
    return out->at("T");
  }

  testing::TempFolder dir_;
  store::Store store_ = store::open(dir_.path());
};

TEST_F(Reanchor, WithoutPresentationGivesNoneAndAnEmptyMapStaysEmpty) {
  Manifest m;
  // No presentation at all gives none, while an empty one comes back empty.
  EXPECT_EQ(reanchor(dir_.path(), m, {}), std::nullopt);
  m.presentation = Presentation{};
  EXPECT_EQ(reanchor(dir_.path(), m, {}), Presentation{});
}

TEST_F(Reanchor, LooksFollowEditedAndMovedParagraphs) {
  struct Case {
    const char* what;
    std::size_t old_line;
    std::string new_text;
    std::optional<std::size_t> new_line;  // none: the look keeps its old anchor and index
  };
  const Case cases[] = {
      {"edited in place", 1,
       "Alpha one two three\nBravo four five six seven\nCharlie seven eight nine\n"
       "Delta ten eleven twelve\nEcho thirteen fourteen fifteen",
       1},
      {"moved and edited", 4,
       "Delta ten eleven twelve\nEcho thirteen fourteen fifteen sixteen\n"
       "Alpha one two three\nBravo four five six\nCharlie seven eight nine",
       1},
      {"edited with a line inserted before", 2,
       "New opening line\nAlpha one two three\nBravo four five six\n"
       "Charlie seven eight nine ten\nDelta ten eleven twelve\n"
       "Echo thirteen fourteen fifteen",
       3},
      {"removed", 2,
       "Alpha one two three\nBravo four five six\nDelta ten eleven twelve\nEcho thirteen fourteen fifteen",
       std::nullopt},
      {"now blank", 2,
       "Alpha one two three\nBravo four five six\n   \nDelta ten eleven twelve\n"
       "Echo thirteen fourteen fifteen",
       std::nullopt},
      {"rewritten beyond recognition", 2,
       "Alpha one two three\nBravo four five six\nsomething else entirely\n"
       "Delta ten eleven twelve\nEcho thirteen fourteen fifteen",
       std::nullopt},
  };
  // The expected entry is the old one with its anchor and hint moved to `new_line`. For example,
  // Charlie at index 2 goes to index 3 once "New opening line" is inserted before it.
  for (const auto& c : cases) {
    const Entry before = look_at(kOld, c.old_line);
    const Sheet got = carried(parent(kOld, Sheet{std::nullopt, {}, {before}}), c.new_text);
    ASSERT_EQ(got.entries.size(), 1u) << c.what;
    Entry want = before;
    if (c.new_line) {
      want.anchor = address(c.new_text, *c.new_line);
      want.para = *c.new_line;
    }
    // The whole entry is compared, so the look must survive every case, unchanged where it is not
    // found.
    EXPECT_EQ(got.entries[0], want) << c.what;
  }
}

TEST_F(Reanchor, FoundLooksKeepTheirAnchorAndStaleHint) {
  // Delta moved to the top unedited: still found by address, so its hint is left as it was.
  Entry delta = look_at(kOld, 3);
  Entry stale = look_at(kOld, 0);
  // Hint 99 lies past all five lines, but Alpha is still found by its address, so the hint stays
  // 99.
  stale.para = 99;
  const Sheet sheet{Page{612, 792, false, false}, {{0, Marker{"bullet", std::nullopt}}}, {delta, stale}};
  const std::string moved =
      "Delta ten eleven twelve\nAlpha one two three\nBravo four five six\nCharlie seven eight nine\n"
      "Echo thirteen fourteen fifteen";
  EXPECT_EQ(carried(parent(kOld, sheet), moved), sheet);
  // The old text is never needed when every look is found, nor when the text is unchanged.
  EXPECT_EQ(carried(parent(kOld + "!", sheet, false), moved), sheet);
  EXPECT_EQ(carried(parent(kOld, sheet), kOld), sheet);
}

TEST_F(Reanchor, HintsChooseBetweenRepeatedParagraphs) {
  const std::string old_text = "Same words here\nMiddle line\nSame words here";
  const std::string new_text = "Same words here again\nMiddle line\nSame words here once more";
  Entry first = look_at(old_text, 0);
  Entry second = look_at(old_text, 2);
  // The order is reversed and both copies are edited; only the hints 2 and 0 decide which new
  // paragraph each look follows.
  const Sheet got = carried(parent(old_text, Sheet{std::nullopt, {}, {second, first}}), new_text);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].anchor, address(new_text, 2));
  EXPECT_EQ(got.entries[0].para, 2u);
  EXPECT_EQ(got.entries[1].anchor, address(new_text, 0));
  EXPECT_EQ(got.entries[1].para, 0u);
}

TEST_F(Reanchor, SheetsWithoutAMatchingTabOrReadableTextStayAsTheyWere) {
  const Sheet sheet{std::nullopt, {}, {look_at(kOld, 1)}};
  const std::string edited = "Alpha one two three\nBravo four five six seven\nCharlie seven eight nine";
  // A renamed tab keeps its sheet under the old name; the new name gets none.
  Manifest m = parent(kOld, sheet);
  const std::vector<TabToSave> renamed{{"T2", "doc", edited}};
  // The whole presentation is compared, so it must hold "T" alone and no entry for "T2".
  EXPECT_EQ(reanchor(dir_.path(), m, renamed), (Presentation{{"T", sheet}}));
  // A sheet naming no tab of the parent.
  m.tabs[0].name = "Other";
  EXPECT_EQ(carried(m, edited), sheet);
  // The old text cannot be read.
  EXPECT_EQ(carried(parent(kOld + "?", sheet, false), edited), sheet);
}

}  // namespace
}  // namespace kestle::presentation
