// "verify" and "parts" through the request road, on a fresh projects folder.
#include <filesystem>
#include <string>
#include <vector>

#include "model/store.hpp"
#include "proof_bytes.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// SHA-256 of the pieces as raw bytes, computed here and not by the code under test.
std::string sha(std::initializer_list<std::string> pieces) {
  // Pieces are fed in order with nothing between them, so the digest equals that of their
  // concatenation; only the leading byte that leaf and node add keeps the two kinds apart.
  util::Sha256 s;
  for (const std::string& p : pieces) s.update(p);
  const util::Digest d = util::sha256_finish(s);
  // Returns the raw digest bytes, not hex, so results can be fed straight back into node();
  // compare against reply fields through hex().
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}
// Reads two hex digits at a time, so "0aff" gives the bytes 0x0a and 0xff; the i + 1 < size bound
// drops an odd trailing digit, and a pair with no leading hex digit makes std::stoi throw.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}
// Lowercase, high nibble first: byte 0xaf becomes "af", the form the replies are compared against.
std::string hex(const std::string& raw) {
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}
// A leaf hashes one leading byte and then the part's text, while node hashes a different leading
// byte and then the left and right children, so a leaf and a node over the same bytes never share
// a digest.
std::string leaf(const std::string& text) { return sha({"\x04", text}); }
std::string node(const std::string& l, const std::string& r) { return sha({"\x01", l, r}); }

// Adds helpers that save states with manuscript tabs, send "parts" and "verify" for a state id,
// and point into the project's object store and timestamps folder so tests can damage or plant
// files.
class Proofs : public SavedStates {
 protected:
  // Saves the tabs and makes the named ones manuscripts; the id of the last state.
  std::string save(json tabs, std::vector<std::string> manuscripts = {},
                   std::optional<std::string> parent = std::nullopt) {
    // Each "settabrole" reply carries a new id, and id is replaced by each one so the caller gets
    // the state reached after every named tab has its role.
    std::string id = checkpoint(std::move(tabs), std::move(parent))["id"];
    for (const std::string& m : manuscripts) {
      id = ok(on_project("settabrole", {{"tab", m}, {"role", "manuscript"}}))["id"];
    }
    return id;
  }
  json parts(const std::string& id, json fields = json::object()) {
    // Set after the caller's fields, so it overrides any "id" they carry.
    fields["id"] = id;
    return ok(on_project("parts", std::move(fields)));
  }
  json verify(const std::string& id) { return ok(on_project("verify", {{"id", id}})); }

  // The stored object for a text digest; tests overwrite or remove it to make a saved text change
  // or vanish.
  fs::path object_of(const std::string& digest) const { return store::object_path(store::Store{project()}, digest); }
  fs::path timestamps() const { return fs::path(project()) / "timestamps"; }

  // Every part's path, applied from its leaf, must give the root.
  static void expect_paths_fold_to_root(const json& reply) {
    // A "right" step puts the sibling hash on the right, so the running value is the left child;
    // e.g. part One of three folds l0 with l1 to node(l0, l1), then with l2 to node(node(l0, l1),
    // l2), the root.
    for (const json& part : reply["parts"]) {
      std::string at = unhex(part["leaf"]);
      for (const json& step : part["proof"]) {
        at = step["side"] == "right" ? node(at, unhex(step["hash"])) : node(unhex(step["hash"]), at);
      }
      // Streaming the label names the part whose path failed.
      EXPECT_EQ(hex(at), reply["root"]) << part["label"];
    }
  }
};

// Each name gives a level-1 heading and one body paragraph, so every chapter is two paragraphs:
// {"One", "Two"} puts headings at indices 0 and 2.
json chapters(std::initializer_list<const char*> names) {
  json paras = json::array();
  for (const char* n : names) {
    paras.push_back(para(n, 1));
    paras.push_back(para(std::string("In ") + n + "."));
  }
  return paras;
}

TEST_F(Proofs, ThreePartsGiveTheTreeOfTheirLeavesAndPathsThatFoldBack) {
  const std::string id = save(json::array({tab("Book", chapters({"One", "Two", "Three"}))}), {"Book"});
  const json reply = parts(id);
  // A part's leaf text is its paragraphs joined by a line feed, the heading written with "# ".
  const std::string l0 = leaf("# One\nIn One."), l1 = leaf("# Two\nIn Two."), l2 = leaf("# Three\nIn Three.");
  // nlohmann::json keeps object keys sorted, so this string lists the reply's keys alphabetically.
  EXPECT_EQ(keys_of(reply), "divides level parts root tab ");
  EXPECT_EQ(reply["tab"], "Book");
  EXPECT_EQ(reply["level"], 1);
  EXPECT_EQ(reply["divides"], true);
  // With three leaves, l2 has no partner at the first level and is carried up unchanged, so the
  // root is node(node(l0, l1), l2), with no copy of l2 paired against itself.
  EXPECT_EQ(reply["root"], hex(node(node(l0, l1), l2)));
  // "first" is the paragraph index where a part starts, 0, 2 and 4 since each chapter is two
  // paragraphs; Three's path has one step because its leaf was carried up.
  const json want = json::array({
      {{"label", "One"},
       {"first", 0},
       {"paragraphs", 2},
       {"leaf", hex(l0)},
       {"proof", json::array({{{"side", "right"}, {"hash", hex(l1)}}, {{"side", "right"}, {"hash", hex(l2)}}})}},
      {{"label", "Two"},
       {"first", 2},
       {"paragraphs", 2},
       {"leaf", hex(l1)},
       {"proof", json::array({{{"side", "left"}, {"hash", hex(l0)}}, {{"side", "right"}, {"hash", hex(l2)}}})}},
      {{"label", "Three"},
       {"first", 4},
       {"paragraphs", 2},
       {"leaf", hex(l2)},
       {"proof", json::array({{{"side", "left"}, {"hash", hex(node(l0, l1))}}})}},
  });
  EXPECT_EQ(reply["parts"], want);
  expect_paths_fold_to_root(reply);
}

TEST_F(Proofs, FivePartsCarryTheOddLeafUp) {
  const std::string id = save(json::array({tab("Book", chapters({"A", "B", "C", "D", "E"}))}), {"Book"});
  const json reply = parts(id);
  std::vector<std::string> l;
  for (const char* n : {"A", "B", "C", "D", "E"}) l.push_back(leaf(std::string("# ") + n + "\nIn " + n + "."));
  // The first four leaves make a balanced subtree, and E is carried up twice to meet it at the
  // top.
  const std::string four = node(node(l[0], l[1]), node(l[2], l[3]));
  EXPECT_EQ(reply["root"], hex(node(four, l[4])));
  EXPECT_EQ(reply["parts"][4]["proof"], json::array({{{"side", "left"}, {"hash", hex(four)}}}));
  // A's path is l[1], then node(l[2], l[3]), then l[4]: three steps.
  EXPECT_EQ(reply["parts"][0]["proof"].size(), 3u);
  expect_paths_fold_to_root(reply);
}

TEST_F(Proofs, CuttingFollowsTheLevelAndKeepsTextBeforeTheFirstHeading) {
  // Indices: 0 Epigraph, 1 One (level 1), 2 Scene a (level 2), 3 body, 4 Scene b (level 2), 5 Two
  // (level 1), 6 end.
  const json text = json::array({para("Epigraph"), para("One", 1), para("Scene a", 2), para("body"), para("Scene b", 2),
                                 para("Two", 1), para("end")});
  const std::string id =
      save(json::array({tab("Book", text), tab("Plain", {para("just text"), para("more")})}), {"Book"});
  // Text before the first heading of the chosen level becomes a part with an empty label; with no
  // "level" field the reply reports 1, level 0 cuts as level 1 does while echoing 0, level 3 finds
  // no heading and gives one part, and a tab without headings gives one part too.
  struct Case {
    json fields;
    // At level 2, One at index 1 has no level-2 heading before it, so it falls into the leading
    // unlabeled part.
    std::vector<std::pair<std::string, std::size_t>> parts;  // label and first line
    std::size_t level;
  } cases[] = {
      {json::object(), {{"", 0}, {"One", 1}, {"Two", 5}}, 1},
      {{{"level", 0}}, {{"", 0}, {"One", 1}, {"Two", 5}}, 0},
      {{{"level", 2}}, {{"", 0}, {"Scene a", 2}, {"Scene b", 4}}, 2},
      {{{"level", 3}}, {{"", 0}}, 3},
      {{{"tab", "Plain"}}, {{"", 0}}, 1},
  };
  for (const Case& c : cases) {
    const json reply = parts(id, c.fields);
    EXPECT_EQ(reply["level"], c.level) << c.fields;
    ASSERT_EQ(reply["parts"].size(), c.parts.size()) << c.fields;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(reply["parts"][i]["label"], c.parts[i].first) << c.fields;
      EXPECT_EQ(reply["parts"][i]["first"], c.parts[i].second) << c.fields;
    }
    // "divides" is true only when the cut gives more than one part.
    EXPECT_EQ(reply["divides"], c.parts.size() > 1);
    expect_paths_fold_to_root(reply);
  }
  // Scenes stay inside the chapter that holds them; the chapter heading after them stays in the
  // last scene's part.
  const json scenes = parts(id, {{"level", 2}});
  // The Scene b part runs from index 4 through Two at 5 and end at 6, so it holds three
  // paragraphs.
  EXPECT_EQ(scenes["parts"][2]["paragraphs"], 3);
  const json whole = parts(id, {{"tab", "Plain"}});
  // With one part the leaf is the root and the path is empty.
  EXPECT_EQ(whole["root"], whole["parts"][0]["leaf"]);
  // Without headings the leaf text is just the paragraphs joined by a line feed.
  EXPECT_EQ(whole["parts"][0]["leaf"], hex(leaf("just text\nmore")));
  EXPECT_EQ(whole["parts"][0]["proof"], json::array());
}

TEST_F(Proofs, PartsRefusals) {
  // "none" has no manuscript, so "parts" cannot choose a tab by itself; "two" is saved on top of
  // it with both tabs made manuscripts, so again no single tab is chosen.
  const std::string none = save(json::array({tab("A", {para("a")}), tab("Empty", json::array())}));
  const std::string two = save(json::array({tab("A", {para("a")}), tab("B", {para("b")})}), {"A", "B"}, none);
  // An explicit tab is used even when it is not a manuscript, an empty tab is refused because it
  // yields no part, and an unknown name lists every tab with its role.
  expect_refusals({
      {on_project("parts", {{"id", none}}), "which manuscript? this state has "},
      {on_project("parts", {{"id", two}}), "which manuscript? this state has A, B"},
      {on_project("parts", {{"id", none}, {"tab", "Empty"}}), "a parts root commits to at least one part"},
      {on_project("parts", {{"id", two}, {"tab", "C"}}),
       "no tab named \"C\". This project has: A (manuscript), B (manuscript)"},
  });
}

TEST_F(Proofs, AFreshStateVerifiesWhole) {
  // No manuscript is set, so the digest covers the texts of the tabs; the empty tab still counts
  // as one of the two chunks.
  const std::string id = save(json::array({tab("Empty", json::array()), tab("Text", {para("T")})}));
  const json v = verify(id);
  // Nothing has been written to the timestamps folder yet, so the state is not anchored and names
  // no witness.
  EXPECT_EQ(v, json({{"id", id},
                     {"chunks_present", 2},
                     {"chunks_total", 2},
                     {"chunks_intact", true},
                     {"chunks_missing", 0},
                     {"doc_hash_matches", true},
                     {"recomputed_doc_hash", util::sha256_hex("T")},
                     {"local_time_ms", manifest(id)["local_time_ms"]},
                     {"anchored", false},
                     {"witness_calendars", json::array()},
                     {"witness_confirmed", false}}))
      << "an empty first text adds no line feed";
}

TEST_F(Proofs, VerifyReportsChangedAndMissingTexts) {
  const std::string id = save(json::array({tab("Book", {para("the book")}), tab("Notes", {para("notes")})}), {"Book"});
  const json m = manifest(id);
  // Each manifest tab names the digest of its stored text; object_of turns that into the file to
  // tamper with.
  const std::string book = m["tabs"][0]["chunk"], notes = m["tabs"][1]["chunk"];

  // A changed material tab of a state that hashes only manuscripts leaves the digest whole.
  util::write_file(object_of(notes), "notez");
  json v = verify(id);
  // Any changed chunk makes chunks_intact false, even one outside the digest's scope.
  EXPECT_FALSE(v["chunks_intact"]);
  EXPECT_TRUE(v["doc_hash_matches"]);
  EXPECT_EQ(m["hash_scope"], "manuscripts");

  // Notes is restored so the next check isolates a change to the manuscript.
  util::write_file(object_of(notes), "notes");
  ASSERT_EQ(util::read_file(object_of(book)), "the book");
  util::write_file(object_of(book), "the boox");
  v = verify(id);
  EXPECT_FALSE(v["chunks_intact"]);
  EXPECT_FALSE(v["doc_hash_matches"]);
  // The digest is recomputed from the bytes now on disk, which shows it covers the Book text
  // alone.
  EXPECT_EQ(v["recomputed_doc_hash"], util::sha256_hex("the boox"));

  // With the book's object gone it counts as missing, not as changed, so the one chunk left is
  // intact while the digest can no longer be matched.
  fs::remove(object_of(book));
  v = verify(id);
  EXPECT_EQ(v["chunks_missing"], 1);
  EXPECT_EQ(v["chunks_present"], 1);
  EXPECT_TRUE(v["chunks_intact"]);
  EXPECT_FALSE(v["doc_hash_matches"]);
  EXPECT_EQ(v["chunks_total"], 2);
}

TEST_F(Proofs, WitnessesAreTheStatesProofFilesInByteOrder) {
  const std::string id = save(json::array({tab("Book", {para("the book")})}));
  const std::string doc = manifest(id)["doc_hash"];
  fs::create_directories(timestamps());
  // The header is built over the same text that the digest hashes, which the next line checks.
  const std::string over_doc = proof::header("the book") + proof::pending("x");
  ASSERT_EQ(doc, util::sha256_hex("the book"));
  // Files are named digest, label, ".ots"; the two labels are written out of order to show the
  // list is sorted.
  util::write_file(timestamps() / (doc + ".b_pool_example.ots"), over_doc);
  util::write_file(timestamps() / (doc + ".a_example.ots"), over_doc);
  // A file named after the state id counts even though its content is not a proof, while a file
  // named after the digest counts only if it is a proof over that digest; a file with no label,
  // non-proof content, a proof over other text, a ".tmp" name or another digest's name is left
  // out.
  util::write_file(timestamps() / (id + ".c_d.ots"), "named after the state");
  util::write_file(timestamps() / (id + ".ots"), "no label");
  util::write_file(timestamps() / (doc + ".not_a_proof.ots"), "text");
  util::write_file(timestamps() / (doc + ".other_digest.ots"), proof::header("else") + proof::pending("x"));
  util::write_file(timestamps() / (doc + ".a_example.ots.tmp"), over_doc);
  const std::string other = std::string(64, 'e');
  util::write_file(timestamps() / (other + ".e_f.ots"), over_doc);

  const json v = verify(id);
  // Labels come back with underscores read as dots, sorted by bytes.
  EXPECT_EQ(v["witness_calendars"], json::array({"a.example", "b.pool.example", "c.d"}));
  EXPECT_TRUE(v["anchored"]);
  // Anchored because proofs exist, yet unconfirmed because each holds only a pending attestation.
  EXPECT_FALSE(v["witness_confirmed"]);
}

TEST_F(Proofs, VerifyOfAStateThatIsNotThereFails) {
  save(json::array({tab("Book", {para("x")})}));
  // A well-formed id that names no stored state makes the request fail with a message.
  EXPECT_FALSE(fails(on_project("verify", {{"id", std::string(64, 'a')}})).empty());
}

}  // namespace
}  // namespace kestle::testing
