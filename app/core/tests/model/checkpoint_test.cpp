/*
 * Pins the manifest's written form and its reading rules. manifest_json writes fields in a fixed
 * order as compact JSON, leaving out absent optional parts, and read_manifest parses that back
 * while also accepting missing defaults, unknown fields, newer format numbers and a positional
 * array form. A fully populated golden manifest fixes the exact bytes and their digest, so any
 * change in field order, escaping or number formatting shows up here. Further tests check the
 * reader's error messages and kinds, that load passes store and reader errors up, take_by_index
 * and put_page_setup_json.
 */
#include "model/checkpoint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

using presentation::Align;
using presentation::Entry;
using presentation::Look;
using presentation::Marker;
using presentation::Page;
using presentation::PageSetup;
using presentation::Sheet;

// Digests of short texts, used only as chunk, doc-hash and anchor values; nothing here stores
// these texts.
const std::string kChunkA = util::sha256_hex("Chapter one\n\nIt began.");
const std::string kChunkB = util::sha256_hex("notes");
const std::string kAnchor = util::sha256_hex("It began.");

// Sets every field, with a tab name holding quotes and a note holding non-ASCII text and control
// characters, so escaping is exercised.
Manifest golden() {
  Manifest m;
  m.parent = std::string(64, 'f');
  m.tabs = {TabRef{"Draft", "doc", kChunkA, "manuscript", "0123456789abcdef01234567"},
            TabRef{"Research \"misc\"", "notes", kChunkB, "material", std::nullopt}};
  m.doc_hash = kChunkA;
  m.hash_scope = HashScope::Manuscripts;
  m.local_time_ms = 1700000000123;
  m.note = "Before the café scene\n\t\x01";
  // The cut's third field is left empty and so is missing from the written cut below.
  m.cut = Cut{"Draft", kChunkA, std::nullopt, true, "First draft"};
  // Whole values such as 36 and 0 are written as 36.0 and 0.0, and the empty last field is not
  // written at all.
  m.page = PageSetup{36, 1.5f, 0, false, 12, std::nullopt};
  m.presentation = presentation::Presentation{
      {"Draft", Sheet{Page{595.3f, 841.9f, false, false},
                      {{0, Marker{"decimal", "%1."}}},
                      {Entry{kAnchor, 2, Look{.align = Align::Center, .front = true}}}}},
      {"Empty", Sheet{}},
  };
  return m;
}

const std::string kGolden =
    R"({"format":13,"parent":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff","tabs":[)"
    R"({"name":"Draft","kind":"doc","chunk":")" +
    kChunkA +
    R"(","role":"manuscript","work":"0123456789abcdef01234567"},)"
    R"({"name":"Research \"misc\"","kind":"notes","chunk":")" +
    kChunkB + R"(","role":"material"}],"doc_hash":")" + kChunkA +
    R"(","hash_scope":"manuscripts","local_time_ms":1700000000123,"note":"Before the café scene\n\t\u0001",)"
    R"("cut":{"manuscript":"Draft","manuscript_hash":")" +
    kChunkA +
    R"(","imported":true,"name":"First draft"},)"
    R"("page":{"first_line_indent_pt":36.0,"line_spacing":1.5,"space_after_pt":0.0,"indent_after_heading":false,"heading_before_pt":12.0},)"
    R"("presentation":{"Draft":{"page":{"width_pt":595.3,"height_pt":841.9,"landscape":false},)"
    R"("markers":{"0":{"format":"decimal","text":"%1."}},"entries":[{"anchor":")" +
    kAnchor + R"(","para":2,"align":"center","front":true}]},"Empty":{}}})";

TEST(Manifest, GoldenManifestIsWrittenExactlyAndReadsBackEqual) {
  const Manifest m = golden();
  const std::string bytes = manifest_json(m);
  EXPECT_EQ(bytes, kGolden);
  // Fixes the digest of the written bytes, which is what a saved state's id is, so it moves
  // whenever the written form does.
  EXPECT_EQ(util::sha256_hex(bytes), "664f101f93d533a5c4af0630498411fe608a7354a4701f5584a497f2fdf7b855");
  EXPECT_EQ(read_manifest(bytes), m);

  testing::TempFolder dir;
  const auto store = store::open(dir.path());
  // Stored directly and loaded by the id put returned, the manifest reads back equal.
  const std::string id = store::put(store, bytes);
  const SavedState state = load(dir.path(), id);
  EXPECT_EQ(state.id, id);
  EXPECT_EQ(state.manifest, m);
}

TEST(Manifest, OmitsWhatIsAbsentAndDecidesTheScopeFromTheRoles) {
  Manifest m;
  m.tabs = {TabRef{"A", "doc", kChunkB, "material", std::nullopt}};
  m.doc_hash = kChunkB;
  m.hash_scope = HashScope::Manuscripts;  // not what is written: no tab is a manuscript
  // An empty cut is still written, with imported false, and the absent parent is written as null,
  // while the absent page is left out.
  m.cut = Cut{};
  // A presentation whose sheets are all empty is not written.
  m.presentation = presentation::Presentation{{"A", Sheet{}}, {"B", Sheet{}}};
  EXPECT_EQ(manifest_json(m), R"({"format":13,"parent":null,"tabs":[{"name":"A","kind":"doc","chunk":")" + kChunkB +
                                  R"(","role":"material"}],"doc_hash":")" + kChunkB +
                                  R"(","local_time_ms":0,"note":"","cut":{"imported":false}})");
}

TEST(Manifest, ReadsDefaultsArrayFormAndNewerFormats) {
  // The tab carries an unknown field with nested values and the manifest an unknown object; both
  // are skipped, and fields may come in any order.
  const std::string tab = R"({"name":"A","kind":"doc","chunk":"c","extra":[1,{"x":2}]})";
  Manifest m = read_manifest(R"({"note":"n","unknown":{"a":[]},"local_time_ms":5,"doc_hash":"d","tabs":[)" + tab +
                             R"(],"format":14})");
  EXPECT_EQ(m.format, 14u);
  EXPECT_EQ(m.parent, std::nullopt);
  // Missing parent, hash scope, role and work take their defaults: none, All, "material" and none.
  EXPECT_EQ(m.hash_scope, HashScope::All);
  ASSERT_EQ(m.tabs.size(), 1u);
  EXPECT_EQ(m.tabs[0].role, "material");
  EXPECT_EQ(m.tabs[0].work, std::nullopt);

  // Array form: fields by position in written order, that is format, parent, tabs as five-element
  // arrays, doc_hash, hash_scope, local_time_ms, note and cut, with page and presentation left off
  // the end. A scope given as an object keyed "manuscripts" reads the same as the string.
  m = read_manifest(
      R"( [13,"p",[["A","doc","c","manuscript","w"]],"d",{"manuscripts":null},7,"n",[null,null,null,false,"x"]]
)");
  EXPECT_EQ(m.parent, "p");
  EXPECT_EQ(m.tabs[0], (TabRef{"A", "doc", "c", "manuscript", "w"}));
  EXPECT_EQ(m.hash_scope, HashScope::Manuscripts);
  EXPECT_EQ(m.cut, (Cut{std::nullopt, std::nullopt, std::nullopt, false, "x"}));
  EXPECT_EQ(m.page, std::nullopt);

  // The largest u64 reads back exactly, and explicit nulls read as absent.
  m = read_manifest(
      R"({"format":13,"parent":null,"tabs":[],"doc_hash":"d","hash_scope":"all","local_time_ms":18446744073709551615,"note":"","cut":null,"page":null,"presentation":null})");
  EXPECT_EQ(m.local_time_ms, UINT64_MAX);
  EXPECT_EQ(m.cut, std::nullopt);
}

TEST(Manifest, ReadErrorsCarryTheReadersMessageAndPosition) {
  const std::string head = R"({"format":13,"tabs":[],"doc_hash":"d","local_time_ms":1,"note":"")";
  struct Case {
    std::string text;
    std::string message;
  };
  // Each message is the reader's, with the line and the column of the last character read: in
  // {"format":-1} the column is 12, the '1'. A float is refused even when whole, 1e3 being
  // reported as 1000.0.
  const Case cases[] = {
      {head + R"(,"hash_scope":"everything"})",
       "unknown variant `everything`, expected `all` or `manuscripts` at line 1 column 91"},
      {R"({"format":13,"tabs":[],"local_time_ms":1,"note":""})", "missing field `doc_hash` at line 1 column 51"},
      {head + R"(,"note":"again"})", "duplicate field `note` at line 1 column 72"},
      {R"({"format":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {R"({"format":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"format":13,"local_time_ms":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 32"},
      {R"({"format":13,"local_time_ms":1e3})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 32"},
      {R"([13,null,[],"d","all",5])",
       "invalid length 6, expected struct Manifest with 10 elements at line 1 column 24"},
      {R"([13])", "invalid length 1, expected struct Manifest with 10 elements at line 1 column 4"},
      {R"({"format":13,"tabs":[["A","doc"]]})",
       "invalid length 2, expected struct TabRef with 5 elements at line 1 column 32"},
      {R"({"format":13,"tabs":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest at line 1 column 10"},
      {R"({"format":13,"cut":"draft"})", "invalid type: string \"draft\", expected struct Cut at line 1 column 26"},
      {head + "} x", "trailing characters at line 1 column 68"},
  };
  for (const auto& c : cases) {
    try {
      read_manifest(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
      EXPECT_EQ(e.kind(), ErrorKind::InvalidData) << c.text;
    }
  }
  // Text that stops inside the object is a different kind of error, UnexpectedEof rather than
  // InvalidData.
  try {
    read_manifest(head);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedEof);
  }
}

TEST(Load, PassesUpTheStoresAndTheReadersErrors) {
  testing::TempFolder dir;
  const auto store = store::open(dir.path());
  try {
    // Nothing is stored under this id, so the store's OS error comes up as is.
    load(dir.path(), std::string(64, '0'));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Os);
    EXPECT_THAT(e.what(), ::testing::EndsWith("(os error 2)"));
  }
  // A manifest holding only its format is stored, so the error now comes from the reader.
  const std::string id = store::put(store, "{\"format\":13}");
  try {
    load(dir.path(), id);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "missing field `tabs` at line 1 column 13");
    EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
  }
}

TEST(TakeByIndex, MovesEachStateOutOnceInPositionOrder) {
  // Traced: position 1 moves "b" out, 2 finds an empty slot, 0 moves "a" out, and 1 is empty by
  // then, so the callback sees "b" then "a" and both slots end empty.
  std::vector<std::optional<SavedState>> slots{SavedState{"a", {}}, SavedState{"b", {}}, std::nullopt};
  const std::vector<std::size_t> positions{1, 2, 0, 1};
  std::vector<std::string> ids;
  take_by_index(positions, slots, [&](SavedState s) { ids.push_back(s.id); });
  EXPECT_THAT(ids, ::testing::ElementsAre("b", "a"));
  EXPECT_FALSE(slots[0] || slots[1]);
}

TEST(PageSetupJson, PutsTheWidenedObjectOrNull) {
  // With no setup the key is still written, as null.
  nlohmann::json obj = nlohmann::json::object();
  put_page_setup_json(obj, std::nullopt);
  EXPECT_EQ(util::json::dump(obj), R"({"page":null})");
  // Floats are widened to double, so 595.3f prints with the digits of its double value; the two
  // absent fields are left out and the keys come out alphabetical, unlike manifest_json's fixed
  // order.
  put_page_setup_json(obj, PageSetup{595.3f, 1, 6, true, std::nullopt, std::nullopt});
  EXPECT_EQ(
      util::json::dump(obj),
      R"({"page":{"first_line_indent_pt":595.2999877929688,"indent_after_heading":true,"line_spacing":1.0,"space_after_pt":6.0}})");
}

}  // namespace
}  // namespace kestle::checkpoint
