/*
 * Tests how a project's saved states are listed, loaded and shown. The Project helper saves each
 * manifest as a store object and writes a copy under checkpoints named by its id. list reads those
 * copies and loads each manifest from the store. It orders the states as trees, and load_or_latest
 * with no id takes the last one. The remaining tests pin row naming from labels and cuts, the JSON
 * forms of rows and labels, and how tab texts are read and looked up by name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "error_of.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// A temporary project whose states are written as a save would, with chosen times and parents;
// the note tells states apart.
struct Project {
  // The id is the store digest of the manifest bytes. The same bytes go to the checkpoint copy:
  // listing finds states there, while loading reads the store object.
  std::string put_state(std::string note, std::uint64_t time, const std::optional<std::string>& parent,
                        std::optional<Cut> cut = std::nullopt) {
    Manifest m;
    m.parent = parent;
    m.tabs = {TabRef{"Draft", "doc", store::put(objects, "draft " + note), "manuscript", "w"},
              TabRef{"Research", "notes", store::put(objects, "research"), "material", std::nullopt}};
    // Each note gives a distinct doc hash, so states with equal times still differ in bytes and
    // id.
    m.doc_hash = util::sha256_hex(note);
    m.local_time_ms = time;
    m.note = std::move(note);
    m.cut = std::move(cut);
    const std::string bytes = manifest_json(m);
    const std::string id = store::put(objects, bytes);
    util::write_durably(checkpoint_copy_path(path(), id), bytes);
    return id;
  }
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const auto& s : list(path())) out.push_back(s.manifest.note);
    return out;
  }
  const fs::path& path() const { return dir.path(); }

  testing::TempFolder dir;
  // Declared after dir, so dir is already built when store::open uses its path.
  store::Store objects = store::open(dir.path());
};

TEST(HistoryEmpty, NoCheckpointsFolderListsNothing) {
  testing::TempFolder dir;
  EXPECT_TRUE(list(dir.path()).empty());
  // With no checkpoints folder, list is empty but load_or_latest fails instead of returning
  // nothing.
  EXPECT_EQ(testing::error_of([&] { load_or_latest(dir.path(), std::nullopt); }), "no saved state yet");
}

TEST(History, ListsTreesLatestRootFirstEachStateBeforeItsDescendants) {
  // name, time, parent name (empty: none; "?": a state that is not stored)
  struct State {
    const char* name;
    std::uint64_t time;
    const char* parent;
  };
  struct Case {
    std::vector<State> states;
    std::vector<std::string> order;
  };
  // Each case gives states in write order and the expected list order. In the third, root Q (time
  // 5) lists before root P (time 1), each with its descendants. In the fourth, O and Z, whose
  // parents are not stored, come after X's tree.
  const Case cases[] = {
      {{{"1", 1, ""}, {"2", 2, "1"}, {"3", 3, "2"}}, {"1", "2", "3"}},
      {{{"A", 1, ""}, {"B", 2, "A"}, {"C", 3, "A"}, {"D", 4, "B"}}, {"A", "B", "D", "C"}},
      {{{"P", 1, ""}, {"Q", 5, ""}, {"R", 6, "Q"}, {"S", 2, "P"}}, {"Q", "R", "P", "S"}},
      {{{"O", 0, "?"}, {"X", 3, ""}, {"Y", 4, "X"}, {"Z", 9, "?"}}, {"X", "Y", "O", "Z"}},
  };
  for (const auto& c : cases) {
    Project p;
    std::map<std::string, std::string> ids;
    for (const auto& s : c.states) {
      const std::string named = s.parent;
      std::optional<std::string> parent;
      if (named == "?") {
        // A parent id that no state in this project has.
        parent = std::string(64, 'd');
      } else if (!named.empty()) {
        parent = ids.at(named);
      }
      ids[s.name] = p.put_state(s.name, s.time, parent);
    }
    EXPECT_THAT(p.notes(), ElementsAreArray(c.order));
    // With no id, the state chosen is the last of the list order, for example C in "A, B, D, C".
    EXPECT_EQ(load_or_latest(p.path(), std::nullopt).manifest.note, c.order.back());
  }
}

TEST(History, LeavesOutWhatCannotBeLoadedAndIgnoresOtherFiles) {
  Project p;
  const std::string a = p.put_state("A", 1, std::nullopt);
  const std::string b = p.put_state("B", 2, a);
  const fs::path dir = p.path() / "checkpoints";
  // Files that are not a loadable state named "<id>.json", including an upper-case extension, are
  // passed over without failing the list.
  util::write_file(dir / "x.json", "{}");
  util::write_file(dir / (a + ".JSON"), "");
  util::write_file(dir / (a + ".txt"), "");
  // A damaged manifest in the store: its state is left out, the rest still lists.
  const std::string c = p.put_state("C", 3, b);
  // Only C's store object is spoiled; its checkpoint copy still names it, so listing must cope
  // with an unloadable manifest.
  util::write_file(store::object_path(p.objects, c), "{\"format\":13,");
  EXPECT_THAT(p.notes(), ElementsAreArray({"A", "B"}));
  // An explicit id still loads an older state while a newer one is damaged.
  EXPECT_EQ(load_or_latest(p.path(), a).manifest.note, "A");
  // The bytes no longer hash to the state's id: the store says it is damaged before any parsing.
  EXPECT_EQ(testing::error_of([&] { load_or_latest(p.path(), c); }),
            "the store is damaged: object " + c + " does not hold the bytes it is named for");
}

TEST(History, RowsNameDraftsByLabelThenCutThenDefault) {
  Project p;
  // A label set with name_draft takes precedence over the cut's own name.
  const std::string labelled = p.put_state("L", 1, std::nullopt, Cut{.name = "own name"});
  const std::string named = p.put_state("N", 2, labelled, Cut{.name = "own name"});
  // A cut with no name is shown as "Unnamed draft" and keeps its asserted date and imported flag.
  const std::string unnamed = p.put_state("U", 3, named, Cut{.asserted = "2020-01-02", .imported = true});
  const std::string plain = p.put_state("P", 4, unnamed);
  name_draft(p.path(), labelled, "Label");
  // A label on a state that is not a cut does not make it one: its row has no cut.
  name_draft(p.path(), plain, "Not a draft");

  const auto rows = log_rows(p.path(), list(p.path()));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].cut->name, "Label");
  EXPECT_EQ(rows[1].cut->name, "own name");
  EXPECT_EQ(rows[2].cut, (LoggedCut{"Unnamed draft", "2020-01-02", true, std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[3].cut, std::nullopt);
  // log_row on one loaded state applies the same label lookup as log_rows over a list.
  EXPECT_EQ(log_row(p.path(), load(p.path(), labelled)), rows[0]);
}

TEST(StateJson, WritesEveryKeyWithNullsForAbsentValues) {
  LoggedState row{"id1",
                  std::nullopt,
                  "dh",
                  "note",
                  {TabRef{"A", "doc", "c1", "manuscript", "w1"}, TabRef{"B", "notes", "c2", "material", std::nullopt}},
                  42,
                  std::nullopt,
                  std::nullopt};
  // Keys are sorted and absent row values are null, but a tab with no work leaves its "work" key
  // out.
  EXPECT_EQ(util::json::dump(state_to_json(row)),
            R"({"cut":null,"doc_hash":"dh","id":"id1","local_time_ms":42,"note":"note","page":null,"parent":null,)"
            R"("tabs":[{"chunk":"c1","kind":"doc","name":"A","role":"manuscript","work":"w1"},)"
            R"({"chunk":"c2","kind":"notes","name":"B","role":"material"}]})");
  row.parent = "p";
  row.tabs.clear();
  row.cut = LoggedCut{"Draft", std::nullopt, false, "A", std::nullopt};
  // 595.3f is a float, so widening it for JSON prints 595.2999877929688. The integer spacing
  // prints as 2.0, and the two empty optional page fields are left out.
  row.page = presentation::PageSetup{595.3f, 2, 0, true, std::nullopt, std::nullopt};
  const LoggedState rows[] = {row};
  EXPECT_EQ(
      util::json::dump(states_to_json(rows)),
      R"([{"cut":{"asserted":null,"imported":false,"manuscript":"A","manuscript_hash":null,"name":"Draft"},)"
      R"("doc_hash":"dh","id":"id1","local_time_ms":42,"note":"note",)"
      R"("page":{"first_line_indent_pt":595.2999877929688,"indent_after_heading":true,"line_spacing":2.0,"space_after_pt":0.0},)"
      R"("parent":"p","tabs":[]}])");
}

TEST(Labels, AreTrimmedAndWrittenPrettySortedWithoutFinalNewline) {
  testing::TempFolder dir;
  const fs::path file = dir.path() / "labels.json";
  EXPECT_TRUE(read_labels(dir.path()).empty());
  // Leading and trailing whitespace is trimmed, including the ideographic space. Naming the same
  // state again replaces its label.
  name_draft(dir.path(), "b-state", "  Second draft \u3000");
  name_draft(dir.path(), "a-state", "First");
  name_draft(dir.path(), "b-state", "Second draft");
  // Two-space indent, keys sorted, and no newline after the closing brace.
  EXPECT_EQ(util::read_file(file), "{\n  \"a-state\": \"First\",\n  \"b-state\": \"Second draft\"\n}");

  // A whitespace-only name is refused and the file keeps its two labels.
  EXPECT_EQ(testing::error_of([&] { name_draft(dir.path(), "c-state", " \t\n "); }), "a draft needs a name");
  EXPECT_EQ(read_labels(dir.path()).size(), 2u);

  // A non-string value, a non-object, truncated JSON or non-JSON reads as no labels. The next
  // name_draft then writes a file holding only its own label.
  for (const char* bad : {"{\"a\": 1}", "[]", "{", "not json"}) {
    util::write_file(file, bad);
    EXPECT_TRUE(read_labels(dir.path()).empty()) << bad;
  }
  name_draft(dir.path(), "z", "Z");
  EXPECT_EQ(util::read_file(file), "{\n  \"z\": \"Z\"\n}");
}

TEST(History, TabTextsRefuseNewerFormatsAndNameTheMissingTab) {
  Project p;
  Manifest m;
  // A manifest newer than format 13 is refused before any tab is read.
  m.format = 14;
  m.tabs = {TabRef{"A", "doc", store::put(p.objects, "bad \xff byte"), "material", std::nullopt}};
  const std::string newer = store::put(p.objects, manifest_json(m));
  EXPECT_EQ(testing::error_of([&] { tab_texts(p.path(), newer); }),
            "checkpoint format v14 is newer than this build understands (v13) — refusing to guess. Update Kestle.");
  m.format = 13;
  const auto texts = tab_texts(p.path(), store::put(p.objects, manifest_json(m)));
  ASSERT_EQ(texts.size(), 1u);
  // The invalid byte comes back as the UTF-8 replacement character instead of failing the read.
  EXPECT_EQ(texts[0].text, "bad \xef\xbf\xbd byte");

  const std::string id = p.put_state("s", 1, std::nullopt);
  const auto tabs = load(p.path(), id).manifest.tabs;
  const auto [ref, text] = tab_text(p.path(), tabs, "Research");
  EXPECT_EQ(ref, tabs[1]);
  EXPECT_EQ(text, "research");
  // Lookup is by exact name. The error lists every tab, showing the manuscript role in parentheses
  // here but not the material one.
  EXPECT_EQ(testing::error_of([&] { tab_text(p.path(), tabs, "Notes"); }),
            "no tab named \"Notes\". This project has: Draft (manuscript), Research");
  // Control characters and quotes in the requested name are escaped in the message, so it stays on
  // one line.
  EXPECT_EQ(testing::error_of([&] { tab_text(p.path(), tabs, "draft\t\"x\"\x01"); }),
            "no tab named \"draft\\t\\\"x\\\"\\u{1}\". This project has: Draft (manuscript), Research");
}

}  // namespace
}  // namespace kestle::checkpoint
