/*
 * Saves checkpoints into a fresh temporary project and reads them back through every reader the
 * module offers. save and save_with_works return a SavedState whose id is the SHA-256 hex of the
 * manifest bytes, and the copy, the store, load, log_row, tab_texts and load_or_latest must all
 * agree with those bytes. Later tests chain saves through parent ids to show what a child
 * inherits: manuscript roles, work identities and presentation looks. Bad work identities are
 * refused before anything reaches the disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Reads the manifest copy kept for this state byte for byte, so tests check what was written
// rather than what load makes of it.
std::string copy_of(const fs::path& project, const SavedState& s) {
  return util::read_file(checkpoint_copy_path(project, s.id));
}

class Save : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  const fs::path& project() { return dir_.path(); }
};

TEST_F(Save, WritesTextsManifestAndCopyThatReadBack) {
  const std::vector<TabToSave> tabs{{"Draft", "doc", "# One\n\nIt began."}, {"Notes", "notes", "ideas"}};
  // No manuscripts are named, so both tabs are saved as material and every text counts toward the
  // document hash.
  const SavedState s = save(project(), tabs, SaveOptions{.note = "first"});

  const std::string bytes = copy_of(project(), s);
  // The id is the digest of the copy, and the store holds the same bytes under that id, so the
  // copy, the store entry and a fresh manifest_json of the returned manifest must be one string.
  EXPECT_EQ(util::sha256_hex(bytes), s.id);
  EXPECT_EQ(store::get(store::Store{project()}, s.id), bytes);
  EXPECT_EQ(bytes, manifest_json(s.manifest));
  EXPECT_THAT(bytes, Not(HasSubstr("hash_scope")));
  EXPECT_EQ(load(project(), s.id), s);

  for (const auto& t : s.manifest.tabs) {
    EXPECT_EQ(t.role, "material");
    EXPECT_EQ(t.work, std::nullopt);
  }
  // The two texts join with one line feed: "# One\n\nIt began." then "\n" then "ideas".
  EXPECT_EQ(s.manifest.doc_hash, util::sha256_hex("# One\n\nIt began.\nideas"));
  EXPECT_EQ(s.manifest.parent, std::nullopt);
  EXPECT_EQ(s.manifest.format, 13u);

  const LoggedState row = log_row(project(), s);
  EXPECT_EQ(row.id, s.id);
  EXPECT_EQ(row.note, "first");
  EXPECT_EQ(row.tabs, s.manifest.tabs);
  EXPECT_EQ(row.cut, std::nullopt);

  const auto texts = tab_texts(project(), s.id);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].name, "Draft");
  EXPECT_EQ(texts[0].text, "# One\n\nIt began.");
  EXPECT_EQ(texts[1].text, "ideas");
  EXPECT_EQ(load_or_latest(project(), std::nullopt), s);
}

TEST(DocHash, JoinsWithLineFeedsAfterTheFirstNonEmptyText) {
  struct Case {
    std::vector<std::string_view> texts;
    std::string joined;
  };
  // Traced for {"", "a", "", "b"}: the leading empty text adds nothing, "a" starts the string, and
  // each later text, empty or not, is preceded by a line feed, giving "a" + "\n" + "\n" + "b". A
  // text already ending in a line feed, as in {"a\n", "b"}, still gets its own separator.
  const Case cases[] = {
      {{"a", "b"}, "a\nb"}, {{"", "b"}, "b"},         {{"a", ""}, "a\n"}, {{"", "a", "", "b"}, "a\n\nb"}, {{}, ""},
      {{"", ""}, ""},       {{"a\n", "b"}, "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_hash(c.texts), util::sha256_hex(c.joined)) << c.joined;
}

TEST_F(Save, ManuscriptsAreHashedAloneAndKeepTheirWorkThroughParents) {
  const std::vector<TabToSave> tabs{{"Notes", "notes", "n"}, {"Draft", "doc", "d1"}, {"Extra", "doc", "e"}};
  // Only "Draft" is named, so it alone becomes a manuscript and the document hash covers just
  // "d1", leaving "n" and "e" out.
  const SavedState first = save(project(), tabs, SaveOptions{.manuscripts = std::vector<std::string>{"Draft"}});
  const TabRef& draft = first.manifest.tabs[1];
  EXPECT_EQ(draft.role, "manuscript");
  ASSERT_TRUE(draft.work);
  EXPECT_THAT(*draft.work, MatchesRegex("[0-9a-f]{24}"));
  EXPECT_EQ(first.manifest.tabs[0].work, std::nullopt);
  EXPECT_EQ(first.manifest.doc_hash, util::sha256_hex("d1"));
  EXPECT_EQ(first.manifest.hash_scope, HashScope::Manuscripts);
  EXPECT_THAT(copy_of(project(), first), HasSubstr(R"("hash_scope":"manuscripts")"));

  // The parent decides the manuscripts and lends its identities; given works win; material
  // tabs get none whatever the map says.
  const std::vector<TabToSave> next{{"Draft", "doc", "d2"}, {"Notes", "notes", "n"}, {"Extra", "doc", "e"}};
  // No manuscripts are named this time, so the parent's roles apply by tab name although the order
  // changed; the map's entries for "Notes" and "Extra" name material tabs and are dropped.
  const SavedState second = save_with_works(project(), next, SaveOptions{.parent = first.id},
                                            Works{{"Notes", "ignored"}, {"Extra", "unused-too"}});
  EXPECT_EQ(second.manifest.tabs[0].role, "manuscript");
  EXPECT_EQ(second.manifest.tabs[0].work, draft.work);
  EXPECT_EQ(second.manifest.tabs[1].work, std::nullopt);
  EXPECT_EQ(second.manifest.tabs[2].role, "material");
  EXPECT_EQ(second.manifest.doc_hash, util::sha256_hex("d2"));

  const SavedState third =
      save_with_works(project(), next, SaveOptions{.parent = second.id}, Works{{"Draft", "my-book_1"}});
  EXPECT_EQ(third.manifest.tabs[0].work, "my-book_1");

  // Two manuscripts of one name made in the same millisecond still differ by their index.
  const std::vector<TabToSave> twins{{"Twin", "doc", "x"}, {"Twin", "doc", "y"}};
  // Both tabs are called "Twin", so naming it once makes both manuscripts, and the hash covers "x"
  // and "y" joined.
  const SavedState t = save(project(), twins, SaveOptions{.manuscripts = std::vector<std::string>{"Twin"}});
  EXPECT_NE(t.manifest.tabs[0].work, t.manifest.tabs[1].work);
  EXPECT_EQ(t.manifest.doc_hash, util::sha256_hex("x\ny"));
}

TEST_F(Save, CutTakesTheChunkOfItsManuscript) {
  const std::vector<TabToSave> tabs{{"Draft", "doc", "text of the draft"}};
  struct Case {
    Cut given;
    std::optional<std::string> hash;
  };
  // An existing manuscript has its given hash replaced by the digest of its text; an unknown
  // manuscript leaves the hash empty; an imported cut keeps the hash given to it.
  const Case cases[] = {
      {Cut{.manuscript = "Draft", .manuscript_hash = "stale", .name = "v1"}, util::sha256_hex("text of the draft")},
      {Cut{.manuscript = "Missing", .manuscript_hash = "stale"}, std::nullopt},
      {Cut{.manuscript_hash = "given", .imported = true}, "given"},
  };
  for (const auto& c : cases) {
    const SavedState s = save(project(), tabs, SaveOptions{.cut = c.given});
    ASSERT_TRUE(s.manifest.cut);
    EXPECT_EQ(s.manifest.cut->manuscript_hash, c.hash);
    EXPECT_EQ(load(project(), s.id).manifest.cut, s.manifest.cut);
  }
}

TEST_F(Save, PresentationIsStoredOnlyWhenItCarriesSomething) {
  using presentation::Presentation;
  using presentation::Sheet;
  const std::string text = "First paragraph of the tab\nSecond paragraph of the tab";
  const std::vector<TabToSave> tabs{{"T", "doc", text}};
  // The look is anchored to the hash of paragraph 1, "Second paragraph of the tab", and records
  // that index.
  const presentation::Entry look{*canonical::paragraph_hashes(text)[1], 1,
                                 presentation::Look{.align = presentation::Align::Center}};

  // Sheets with nothing in them count as no presentation: none is stored and the key never appears
  // in the copy.
  const SavedState empty =
      save(project(), tabs, SaveOptions{.presentation = Presentation{{"T", Sheet{}}, {"U", Sheet{}}}});
  EXPECT_EQ(empty.manifest.presentation, std::nullopt);
  EXPECT_THAT(copy_of(project(), empty), Not(HasSubstr("presentation")));

  const Presentation given{{"T", Sheet{std::nullopt, {}, {look}}}, {"U", Sheet{}}};
  const SavedState with = save(project(), tabs, SaveOptions{.presentation = given});
  EXPECT_EQ(with.manifest.presentation, given);
  EXPECT_THAT(copy_of(project(), with), HasSubstr(R"("U":{})"));

  // Without a presentation the parent's is carried over, its looks following their paragraphs.
  const std::string moved = "A new opening line\nFirst paragraph of the tab\nSecond paragraph of the tab, now edited";
  const std::vector<TabToSave> edited{{"T", "doc", moved}};
  const SavedState next = save(project(), edited, SaveOptions{.parent = with.id});
  ASSERT_TRUE(next.manifest.presentation);
  const auto& entry = next.manifest.presentation->at("T").entries.at(0);
  EXPECT_EQ(entry.anchor, *canonical::paragraph_hashes(moved)[2]);
  EXPECT_EQ(entry.para, 2u);
  EXPECT_EQ(next.manifest.presentation->at("U"), Sheet{});

  // A given presentation replaces the parent's.
  const SavedState replaced = save(project(), edited, SaveOptions{.parent = with.id, .presentation = Presentation{}});
  EXPECT_EQ(replaced.manifest.presentation, std::nullopt);
}

TEST_F(Save, AParentThatCannotBeLoadedIsStillNamed) {
  // Shaped like an id, but nothing is stored under it, so the parent cannot be read; the save
  // still succeeds and records it.
  const std::string missing(64, 'e');
  const std::vector<TabToSave> tabs{{"T", "doc", "t"}};
  const SavedState s = save(project(), tabs, SaveOptions{.parent = missing});
  EXPECT_EQ(s.manifest.parent, missing);
  EXPECT_EQ(load(project(), s.id).manifest.parent, missing);
}

TEST_F(Save, RefusesWorkIdentitiesThatAreNotPlainNames) {
  const std::vector<TabToSave> tabs{{"Draft", "doc", "t"}};
  const SaveOptions options{.manuscripts = std::vector<std::string>{"Draft"}};
  // Refused: empty, names with a dot-dot or a slash, a space, non-ASCII bytes, a lone dot, and 65
  // characters.
  const std::vector<std::string> refused{"", "../escape", "a/b", "a b", "caf\xc3\xa9", ".", std::string(65, 'w')};
  for (const auto& bad : refused) {
    try {
      save_with_works(project(), tabs, options, Works{{"Draft", bad}});
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
      EXPECT_THAT(e.what(), HasSubstr("not a work identity: "));
    }
  }
  EXPECT_FALSE(fs::exists(project() / "checkpoints")) << "nothing is written before the check";
  // Sixty-four characters mixing letters of both cases, a digit, a hyphen and an underscore are
  // accepted and stored as given.
  const std::string longest = "Ab-_9" + std::string(59, 'z');
  EXPECT_EQ(save_with_works(project(), tabs, options, Works{{"Draft", longest}}).manifest.tabs[0].work, longest);
}

}  // namespace
}  // namespace kestle::checkpoint
