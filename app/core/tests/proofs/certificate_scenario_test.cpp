// "certificate" and "verifycertificate" through the request road; the folders are checked with
// the README's own command lines run by sh, as a stranger would.
#include <stdio.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "proof_bytes.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a command line with sh in the folder; its standard output, and whether it succeeded.
std::pair<std::string, bool> sh(const fs::path& dir, const std::string& command) {
  // Changes into the folder first so the README's relative paths resolve, and merges standard
  // error into the captured output.
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* p = ::popen(line.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Success means pclose returned 0, that is, the command exited with status 0.
  return {out, ::pclose(p) == 0};
}

// The README's command lines (six blanks) after the given step heading, up to the next step.
std::vector<std::string> step_commands(const std::string& readme, const std::string& step) {
  std::vector<std::string> out;
  // The caller's trailing space keeps "STEP 3 " from matching "STEP 3b".
  const std::size_t from = readme.find(step);
  if (from == std::string::npos) return out;
  std::size_t at = readme.find('\n', from) + 1;
  while (at < readme.size()) {
    const std::size_t end = readme.find('\n', at);
    const std::string line = readme.substr(at, end - at);
    // A line beginning with "STEP " or with "=====" ends the step.
    if (line.starts_with("STEP ") || line.find("=====") == 0) break;
    // Only command lines, indented six blanks, are kept; alternatives naming "# macOS" or "shasum"
    // are skipped, leaving the sha256sum forms run here.
    if (line.starts_with("      ") && line.find("# macOS") == std::string::npos &&
        line.find("shasum") == std::string::npos) {
      out.push_back(line.substr(6));
    }
    at = end + 1;
  }
  return out;
}

class Certificates : public SavedStates {
 protected:
  // Output folders go under temp()/out, so a refusal can be checked to leave out itself absent.
  fs::path out(const std::string& name) const { return temp() / "out" / name; }
  fs::path timestamps() const { return fs::path(project()) / "timestamps"; }

  // The manuscript name is sent only when given, so the server's own choice of manuscript gets
  // tested.
  json certify(const std::string& id, const fs::path& dir, std::optional<std::string> manuscript = std::nullopt) {
    json fields = {{"id", id}, {"out", dir.string()}};
    if (manuscript) fields["manuscript"] = *manuscript;
    return ok(on_project("certificate", std::move(fields)));
  }
  // verifycertificate is sent with just a path, not through on_project.
  json check(const fs::path& dir) { return ok({{"cmd", "verifycertificate"}, {"path", dir.string()}}); }

  // Puts a proof over the text's digest into the project's "timestamps" folder.
  void stamp(const std::string& name, const std::string& text, const std::string& timestamp) {
    fs::create_directories(timestamps());
    util::write_file(timestamps() / name, proof::header(text) + timestamp);
  }

  // Every command of steps 1, 3 and 3b succeeds; the hashes printed are the ones the page states.
  static void expect_readme_commands_hold(const fs::path& dir) {
    const std::string readme = util::read_file(dir / "README.txt");
    const auto one = step_commands(readme, "STEP 1 ");
    // Step 1 must be exactly one command, checking SHA256SUMS.
    ASSERT_EQ(one, std::vector<std::string>{"sha256sum -c SHA256SUMS"});
    const auto [checked, ok1] = sh(dir, one[0]);
    EXPECT_TRUE(ok1) << checked;
    EXPECT_EQ(checked.find("FAILED"), std::string::npos) << checked;

    // Step 3 holds a command and then the hash it should print; sha256sum prints the hash, two
    // blanks and the file name.
    const auto three = step_commands(readme, "STEP 3 ");
    ASSERT_EQ(three.size(), 2u) << readme;
    const auto [printed, ok3] = sh(dir, three[0]);
    EXPECT_TRUE(ok3);
    EXPECT_EQ(printed, three[1] + "  manuscript.txt\n");
    EXPECT_EQ(three[1], util::sha256_hex(util::read_file(dir / "manuscript.txt")));

    const auto three_b = step_commands(readme, "STEP 3b ");
    // Step 3b appears exactly when a timestamped state was written.
    if (!fs::exists(dir / "timestamped-state.txt")) {
      EXPECT_TRUE(three_b.empty());
      return;
    }
    ASSERT_EQ(three_b.size(), 3u) << readme;
    // The first 3b command hashes a slice of the state read from standard input, shown as "-", and
    // that slice must hash like manuscript.txt.
    EXPECT_EQ(sh(dir, three_b[0]).first, three[1] + "  -\n") << "the slice is the manuscript";
    EXPECT_EQ(sh(dir, three_b[1]).first, three_b[2] + "  timestamped-state.txt\n");
    EXPECT_EQ(three_b[2], util::sha256_hex(util::read_file(dir / "timestamped-state.txt")));
  }

  // Notes on what the check could not establish come under "unchecked".
  static json note_list(const json& reply) { return reply["unchecked"]; }
};

// The note given whenever a proof exists, since the check does not look at the chain.
const std::string kBitcoinNote =
    "whether any proof is really in Bitcoin, and what time it carries. That needs a block header source. Run `ots "
    "verify` — it is the only thing in this process that talks to the chain";

// "# One\nIt was night." is 5 + 1 + 13 = 19 bytes: the level-1 heading gains "# ". The Notes tab
// is no manuscript, so it goes in neither file nor also_disclosed.
TEST_F(Certificates, AStateWithoutProofsIsCertifiedAndChecksOut) {
  checkpoint(json::array({tab("Book", {para("One", 1), para("It was night.")}), tab("Notes", {para("n")})}));
  const std::string id = ok(on_project("settabrole", {{"tab", "Book"}, {"role", "manuscript"}}))["id"];
  const json reply = certify(id, out("plain"));
  EXPECT_EQ(keys_of(reply), "also_disclosed certificate dir manuscript proofs ");
  EXPECT_EQ(reply["manuscript"], "Book");
  EXPECT_EQ(reply["dir"], out("plain").string());
  EXPECT_EQ(reply["also_disclosed"], json::array());
  EXPECT_EQ(reply["proofs"], json::array());
  EXPECT_EQ(reply["certificate"]["manuscript"],
            json({{"file", "manuscript.txt"}, {"sha256", util::sha256_hex("# One\nIt was night.")}, {"bytes", 19}}));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out("plain"))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "SHA256SUMS", "certificate.json", "manuscript.txt"}));
  // Each line is 64 hex digits, two blanks and a name, so finding README.txt at offset 64 proves
  // it is the first entry.
  EXPECT_TRUE(util::read_file(out("plain") / "SHA256SUMS").find("  README.txt\n") == 64) << "README.txt first";
  expect_readme_commands_hold(out("plain"));

  const json checked = check(out("plain"));
  EXPECT_EQ(checked["all_present_checks_passed"], true);
  EXPECT_EQ(checked["manuscript"], json({{"state", "matches"}}));
  EXPECT_TRUE(checked["manuscript_in_state"].is_null());
  // Three sums for four files: SHA256SUMS does not list itself.
  EXPECT_EQ(checked["sums"].size(), 3u);
  EXPECT_EQ(checked["stated"], reply["certificate"]);
  EXPECT_EQ(
      note_list(checked),
      json::array({"there is no timestamp proof in this folder, so nothing here establishes WHEN the text existed"}));
}

TEST_F(Certificates, APendingProofOverTheManuscriptIsCopiedAndCoversIt) {
  checkpoint(json::array({tab("Book", {para("It was night.")}), tab("Notes", {para("n")})}));
  const std::string id = ok(on_project("settabrole", {{"tab", "Book"}, {"role", "manuscript"}}))["id"];
  stamp("m.ots", "It was night.", proof::pending("https://a.pool.opentimestamps.org"));
  stamp("M.OTS", "It was night.", proof::pending("https://ignored.example"));
  // Only proofs over this very text are taken, with or without a capital extension.
  stamp("s.ots", "It was night.", proof::pending("https://b.pool.opentimestamps.org"));
  // t.ots is over different text, the manuscript plus the Notes tab, so it is not taken.
  stamp("t.ots", "It was night.\nn", proof::pending("https://c.example"));

  const json reply = certify(id, out("pending"));
  ASSERT_EQ(reply["proofs"].size(), 2u);
  // The copy is named after the pending calendar's host: "a.pool.opentimestamps.org" becomes
  // "a.opentimestamps.org".
  EXPECT_EQ(reply["proofs"][0]["file"], "proof/a.opentimestamps.org.ots");
  EXPECT_EQ(reply["proofs"][1]["file"], "proof/b.opentimestamps.org.ots");
  EXPECT_EQ(reply["proofs"][0]["attestations"][0]["state"], "pending");
  EXPECT_EQ(reply["also_disclosed"], json::array());
  EXPECT_FALSE(reply["certificate"].contains("timestamped"));
  EXPECT_FALSE(fs::exists(out("pending") / "timestamped-state.txt"));
  expect_readme_commands_hold(out("pending"));

  const json checked = check(out("pending"));
  EXPECT_EQ(checked["all_present_checks_passed"], true) << checked;
  EXPECT_EQ(checked["proofs"][0]["covers"], json::array({"manuscript.txt"}));
  // With a proof present, the no-timestamp note gives way to the note that the chain was not
  // consulted.
  EXPECT_EQ(note_list(checked), json::array({kBitcoinNote}));

  // Damage, one thing at a time.
  const fs::path dir = out("pending");
  const std::string text = util::read_file(dir / "manuscript.txt");
  // Each damage below is undone before the next, so each check sees exactly one fault.
  util::write_file(dir / "manuscript.txt", "It was night!");
  json damaged = check(dir);
  EXPECT_EQ(damaged["manuscript"]["state"], "differs");
  EXPECT_EQ(damaged["manuscript"]["expected"], util::sha256_hex(text));
  EXPECT_EQ(damaged["manuscript"]["recomputed"], util::sha256_hex("It was night!"));
  bool listed = false;
  for (const json& s : damaged["sums"]) {
    // Only the manuscript.txt entry decides listed.
    if (s["file"] == "manuscript.txt") listed = s["state"] == "differs";
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(damaged["all_present_checks_passed"], false);
  util::write_file(dir / "manuscript.txt", text);

  // The moved README shows as absent in the first sums entry, and any absent entry fails the
  // check.
  fs::rename(dir / "README.txt", temp() / "README.txt");
  damaged = check(dir);
  EXPECT_EQ(damaged["sums"][0], json({{"file", "README.txt"}, {"state", "absent"}}));
  EXPECT_EQ(damaged["all_present_checks_passed"], false);
  fs::rename(temp() / "README.txt", dir / "README.txt");

  // This proof is over other text, so it covers nothing; it sorts after the two copied proofs,
  // hence index 2.
  util::write_file(dir / "proof" / "stray.ots", proof::header("else") + proof::pending("https://x.example"));
  damaged = check(dir);
  EXPECT_EQ(damaged["proofs"][2]["covers"], json::array());
  EXPECT_EQ(damaged["all_present_checks_passed"], false);
  fs::remove(dir / "proof" / "stray.ots");

  // Proofs are searched in subfolders too, and a file that is not a proof is reported with its
  // error instead of being skipped.
  fs::create_directories(dir / "sub");
  util::write_file(dir / "sub" / "x.ots", "not a proof");
  damaged = check(dir);
  EXPECT_EQ(damaged["proofs"].back()["file"], "sub/x.ots");
  EXPECT_EQ(damaged["proofs"].back()["error"],
            "not an OpenTimestamps proof: the file does not start with the OTS magic bytes");
  EXPECT_EQ(damaged["all_present_checks_passed"], false);
}

TEST_F(Certificates, ProofsOverTheWholeStateBringTheTimestampedText) {
  checkpoint(json::array({tab("A", {para("Alpha")}), tab("B", {para("Beta")}), tab("C", {para("Gamma")}),
                          tab("Notes", {para("not covered")})}));
  // Three manuscript tabs, so the timestamped text is all three joined by newlines, and Notes
  // stays out.
  for (const char* m : {"A", "B", "C"}) ok(on_project("settabrole", {{"tab", m}, {"role", "manuscript"}}));
  // The last log entry is the state after the last role was set.
  const std::string id = ok(on_project("log")).back()["id"];
  const std::string whole = "Alpha\nBeta\nGamma";
  stamp("one.ots", whole,
        proof::kFork + proof::pending("https://alice.btc.calendar.opentimestamps.org") + proof::bitcoin(812000));
  stamp("two.ots", whole, proof::pending("https://alice.btc.calendar.opentimestamps.org"));
  stamp("three.ots", whole, proof::bitcoin(812001));

  const json reply = certify(id, out("whole"), "B");
  EXPECT_EQ(reply["also_disclosed"], json::array({"A", "C"}));
  // B starts after "Alpha\n", which is 6 bytes, hence manuscript_offset 6; the whole text is 16
  // bytes.
  EXPECT_EQ(reply["certificate"]["timestamped"], json({{"file", "timestamped-state.txt"},
                                                       {"sha256", util::sha256_hex(whole)},
                                                       {"bytes", whole.size()},
                                                       {"manuscript_offset", 6}}));
  std::vector<std::string> files;
  for (const json& p : reply["proofs"]) files.push_back(p["file"]);
  const std::string digest16 = util::sha256_hex(whole).substr(0, 16);
  // Proofs are taken in file-name order: one, three, two. three names no calendar and is named by
  // the digest's first 16 hex digits; two repeats alice's host and becomes "-2".
  EXPECT_EQ(files, (std::vector<std::string>{"proof/alice.opentimestamps.org.ots", "proof/" + digest16 + ".ots",
                                             "proof/alice.opentimestamps.org-2.ots"}));
  EXPECT_EQ(util::read_file(out("whole") / "timestamped-state.txt"), whole);
  expect_readme_commands_hold(out("whole"));

  const json checked = check(out("whole"));
  EXPECT_EQ(checked["all_present_checks_passed"], true) << checked;
  // B is shown to lie inside the timestamped text at the stated offset.
  EXPECT_EQ(checked["manuscript_in_state"], true);
  EXPECT_EQ(checked["timestamped"], json({{"state", "matches"}}));
  for (const json& p : checked["proofs"]) EXPECT_EQ(p["covers"], json::array({"timestamped-state.txt"}));

  // Written again into the same folder: entries replaced, a file of the author's left alone.
  util::write_file(out("whole") / "mine.txt", "keep");
  // Certifying again into a folder that already holds output replaces its own files, and an
  // unlisted extra file does not fail the check.
  certify(id, out("whole"), "B");
  EXPECT_EQ(util::read_file(out("whole") / "mine.txt"), "keep");
  EXPECT_EQ(check(out("whole"))["all_present_checks_passed"], true);
}

TEST_F(Certificates, RefusalsWriteNothing) {
  checkpoint(json::array({tab("A", {para("a")}), tab("B", {para("b")}), tab("M", {para("m")})}));
  // This state comes before any tab is marked a manuscript.
  const std::string none = ok(on_project("log")).back()["id"];
  ok(on_project("settabrole", {{"tab", "A"}, {"role", "manuscript"}}));
  // Two manuscripts and no choice given: the refusal asks which one.
  const std::string two = ok(on_project("settabrole", {{"tab", "B"}, {"role", "manuscript"}}))["id"];
  // Only proofs over a state that hashes manuscripts: a material tab is not in the timestamped text.
  const json two_state = manifest(two);
  stamp("s.ots", "a\nb", proof::pending("https://a.example"));

  checkpoint::Manifest newer = checkpoint::read_manifest(util::json::dump(two_state));
  // The copy claims format 14, which the expected message below says this build does not read.
  newer.format = 14;
  const std::string newer_id = store::put(store::Store{project()}, checkpoint::manifest_json(newer));

  // A stored text that no longer hashes to its name.
  const std::string chunk_a = two_state["tabs"][0]["chunk"];
  // The object is corrupted only after the refusals, so each earlier case sees an intact store.
  const fs::path object = store::object_path(store::Store{project()}, chunk_a);

  // Cases: no manuscript, an unchosen one, a tab that is not a manuscript in that state, a format
  // too new, and an unknown tab, whose message lists each tab with its role.
  expect_refusals({
      {on_project("certificate", {{"id", none}, {"out", out("x").string()}}),
       "no tab in this state is marked as a manuscript, so there is nothing to certify"},
      {on_project("certificate", {{"id", two}, {"out", out("x").string()}}), "which manuscript? this state has A, B"},
      {on_project("certificate", {{"id", two}, {"out", out("x").string()}, {"manuscript", "M"}}),
       "manuscript is not in this state"},
      {on_project("certificate", {{"id", newer_id}, {"out", out("x").string()}, {"manuscript", "A"}}),
       "this state was written under canonical format v14 and this build understands v13 — refusing to certify "
       "text it may render differently"},
      {on_project("certificate", {{"id", two}, {"out", out("x").string()}, {"manuscript", "Z"}}),
       "no tab named \"Z\". This project has: A (manuscript), B (manuscript), M"},
  });
  // The stored bytes no longer hash to the name they are stored under.
  util::write_file(object, "changed");
  EXPECT_EQ(fails(on_project("certificate", {{"id", two}, {"out", out("x").string()}, {"manuscript", "A"}})),
            "stored text for \"A\" does not hash to its own name — refusing to certify it");
  // No refusal creates the output folder, nor even its parent.
  EXPECT_FALSE(fs::exists(out("x")));
  EXPECT_FALSE(fs::exists(temp() / "out")) << "not even the parent";
}

TEST_F(Certificates, FoldersThatHoldLittleOrLinkElsewhere) {
  fs::create_directories(out("empty"));
  const json empty = check(out("empty"));
  EXPECT_TRUE(empty["stated"].is_null());
  EXPECT_TRUE(empty["sums"].is_null());
  EXPECT_TRUE(empty["manuscript"].is_null());
  // Nothing present failed, so the overall flag stays true; the three notes say what could not be
  // checked.
  EXPECT_EQ(empty["all_present_checks_passed"], true);
  EXPECT_EQ(note_list(empty),
            json::array({"there is no readable certificate.json, so nothing in the folder states what is claimed — "
                         "what follows is the folder checked against itself",
                         "there is no SHA256SUMS, so transit damage cannot be told apart from a claim that does not "
                         "hold",
                         "there is no timestamp proof in this folder, so nothing here establishes WHEN the text "
                         "existed"}));

  // Links are not followed: a loop ends, "/" is not walked, and a claim through a link is absent.
  const fs::path dir = out("links");
  fs::create_directories(dir / "sub");
  // sub/loop points back up a level, and root points at the filesystem root; walking either would
  // never end or leave the folder.
  fs::create_directory_symlink("..", dir / "sub" / "loop");
  fs::create_directory_symlink("/", dir / "root");
  util::write_file(temp() / "outside.txt", "outside");
  fs::create_symlink(temp() / "outside.txt", dir / "outside.txt");
  ::mkfifo((dir / "pipe.ots").c_str(), 0600);
  // The first entry's hash is correct yet must still read as absent because it goes through a
  // link; the path leaving the folder and the pipe named .ots read as absent too.
  util::write_file(dir / "SHA256SUMS", util::sha256_hex("outside") + "  outside.txt\n" + util::sha256_hex("x") +
                                           "  ../links/outside.txt\n" + util::sha256_hex("x") + "  pipe.ots\n");
  const json linked = check(dir);
  EXPECT_EQ(linked["sums"], json::array({{{"file", "outside.txt"}, {"state", "absent"}},
                                         {{"file", "../links/outside.txt"}, {"state", "absent"}},
                                         {{"file", "pipe.ots"}, {"state", "absent"}}}));
  // The pipe is not read as a proof.
  EXPECT_EQ(linked["proofs"], json::array());

  // A path to a file instead of a folder is refused.
  expect_refusals({{{{"cmd", "verifycertificate"}, {"path", (dir / "SHA256SUMS").string()}},
                    (dir / "SHA256SUMS").string() + " is not a folder"}});
}

}  // namespace
}  // namespace kestle::testing
