// "anchor" and "upgrade" through the request road, against calendars on 127.0.0.1 whose answers
// the OpenTimestamps library builds, and whose proofs that library reads back.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_calendar.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "proof_bytes.hpp"
#include "proofs/certificate.hpp"
#include "proofs/ots.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The calendar list that anchor and upgrade use is shared by the whole process, so each test takes
// a copy after the base setup and puts it back at teardown before other tests run.
class Timestamps : public SavedStates {
 protected:
  void SetUp() override {
    SavedStates::SetUp();
    saved_ = ots::calendars();
  }
  void TearDown() override { ots::testing::set_calendars(saved_); }

  // Submits to the named test calendars only.
  void submit_to(std::initializer_list<std::string> names) {
    // Only the submit list is filled; the other members of Calendars keep their defaults.
    ots::Calendars c;
    for (const std::string& n : names) c.submit.push_back(cal_.at(n));
    ots::testing::set_calendars(c);
  }

  std::string save_book() {
    // The reply is kept so doc_hash and anchor can read its id and digest; no manuscript is set,
    // so the digest covers both tabs.
    state_ = checkpoint(json::array({tab("Book", {para("It was a dark night.")}), tab("Notes", {para("n")})}));
    return state_["id"];
  }
  std::string doc_hash() const { return state_["doc_hash"]; }
  json anchor(json fields = json::object()) {
    // Every anchor call targets the state saved last by save_book.
    fields["id"] = state_["id"];
    return ok(on_project("anchor", std::move(fields)));
  }
  json upgrade(json fields = json::object()) { return ok(on_project("upgrade", std::move(fields))); }
  fs::path timestamps() const { return fs::path(project()) / "timestamps"; }
  // The proof file of a test calendar for the state's digest, as "anchor" names it.
  fs::path proof_of(const std::string& name) const {
    // The name is the state's digest, a dot, the label derived from the calendar URL, then ".ots".
    return timestamps() / (doc_hash() + "." + ots::calendar_file_label(cal_.at(name)) + ".ots");
  }
  // Names are sorted so comparisons do not depend on directory order;
  // std::filesystem::directory_iterator throws if the folder does not exist.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(timestamps())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  FakeCalendar cal_;
  json state_;

 private:
  ots::Calendars saved_;
};

TEST_F(Timestamps, AnchoredProofsReadWithTheLibraryOverOurDigest) {
  save_book();
  submit_to({"one", "two"});
  const json reply = anchor();
  EXPECT_EQ(keys_of(reply), "calendars hash label proofs state verify_with ");
  EXPECT_EQ(reply["label"], "doc_hash");
  EXPECT_EQ(reply["hash"], doc_hash());
  EXPECT_EQ(reply["state"], "pending");
  EXPECT_EQ(reply["calendars"], 2);
  ASSERT_EQ(reply["proofs"].size(), 2u);
  // Proofs come back in the order the calendars were submitted to, "one" first.
  for (const std::string name : {"one", "two"}) {
    const json& entry = reply["proofs"][name == "one" ? 0 : 1];
    EXPECT_EQ(entry["calendar"], cal_.at(name));
    EXPECT_EQ(entry["file"], proof_of(name).filename().string());
    EXPECT_EQ(entry["bytes"], fs::file_size(proof_of(name)));

    // An unreadable file gives null, so a null here means the library could not read the proof.
    const json read = library_reading(proof_of(name));
    ASSERT_FALSE(read.is_null()) << name;
    EXPECT_EQ(read["digest"], doc_hash());
    // The calendar commits to SHA-256(digest ‖ its name); the walk must find that same value.
    const std::string bytes = util::read_file(proof_of(name));
    // Each fresh proof carries exactly one pending attestation, and its commitment in hex is what
    // the library reports as "msg".
    const auto pending = ots::pending_attestations(bytes);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(
        read["attestations"],
        json::array(
            {{{"kind", "pending"}, {"uri", cal_.at(name)}, {"msg", certificate::hex_encode(pending[0].commitment)}}}));
  }
  // The suggested command names the digest and the first proof file under the project's timestamps
  // folder.
  EXPECT_EQ(reply["verify_with"],
            "ots verify -d " + doc_hash() + " " + project() + "/timestamps/" + proof_of("one").filename().string());

  // One tab's own text is anchored under its label and digest.
  const json tab_reply = anchor({{"tab", "Book"}});
  // A tab is anchored under its name with "text_hash", over the SHA-256 of that tab's text alone.
  EXPECT_EQ(tab_reply["label"], "Book text_hash");
  EXPECT_EQ(tab_reply["hash"], util::sha256_hex("It was a dark night."));
  // The state is witnessed by the proofs of its digest, not by those of a tab.
  EXPECT_EQ(ok(on_project("verify", {{"id", state_["id"]}}))["witness_calendars"],
            json::array({util::str_replace(ots::calendar_file_label(cal_.at("one")), "_", "."),
                         util::str_replace(ots::calendar_file_label(cal_.at("two")), "_", ".")}));
}

TEST_F(Timestamps, CalendarsThatDoNotAnswerATimestampFail) {
  save_book();
  submit_to({"html", "ok", "e500", "redirect"});
  const json reply = anchor();
  // A non-timestamp answer, an HTTP 500 and a 302 redirect each count as failures and leave no
  // file, so only "ok" is counted.
  EXPECT_EQ(reply["calendars"], 1);
  ASSERT_EQ(reply["proofs"].size(), 1u);
  EXPECT_EQ(reply["proofs"][0]["calendar"], cal_.at("ok"));
  EXPECT_EQ(files(), std::vector<std::string>{proof_of("ok").filename().string()});

  submit_to({"html", "e500", "redirect", "empty"});
  // When none succeeds, the error joins each calendar's reason with "; " in submit order.
  EXPECT_EQ(fails(on_project("anchor", {{"id", state_["id"]}})),
            "all calendars failed: " + cal_.at("html") + ": the answer is not a timestamp; " + cal_.at("e500") +
                ": HTTP 500; " + cal_.at("redirect") + ": HTTP 302; " + cal_.at("empty") + ": no response");
}

TEST_F(Timestamps, AnchoringAgainKeepsAProofAlreadyConfirmed) {
  save_book();
  submit_to({"pub", "two"});
  anchor();
  // A proof over the same digest carrying a Bitcoin attestation, i.e. already confirmed.
  const std::string confirmed = proof::header("It was a dark night.\nn") + proof::bitcoin(5);
  ASSERT_EQ(util::sha256_hex("It was a dark night.\nn"), doc_hash());
  util::write_file(proof_of("pub"), confirmed);
  util::write_file(proof_of("two"), "a damaged file");

  // Anchoring again keeps the confirmed file byte for byte and reports its size, while the damaged
  // file is replaced by a fresh answer.
  const json reply = anchor();
  EXPECT_EQ(util::read_file(proof_of("pub")), confirmed);
  EXPECT_EQ(reply["proofs"][0]["bytes"], confirmed.size());
  EXPECT_NE(util::read_file(proof_of("two")), "a damaged file");
}

TEST_F(Timestamps, AnchorRefusesWhatItCannotSend) {
  save_book();
  submit_to({"ok"});
  // A manifest whose digest is one character short is stored directly, skipping checkpoint, to
  // reach anchor's own check.
  checkpoint::Manifest odd;
  odd.doc_hash = std::string(63, 'a');
  const std::string odd_id = store::put(store::Store{project()}, checkpoint::manifest_json(odd));
  expect_refusals({
      {on_project("anchor", {{"id", state_["id"]}, {"tab", "Nope"}}),
       "no tab named \"Nope\". This project has: Book, Notes"},
      {on_project("anchor", {{"id", odd_id}}), "bad hash"},
  });
  // Neither refusal creates the timestamps folder.
  EXPECT_FALSE(fs::exists(timestamps()));
}

TEST_F(Timestamps, UpgradeAsksOnlyAboutProofsOldEnoughFromKnownCalendars) {
  // With no proofs, every count is zero and every list empty.
  EXPECT_EQ(upgrade(), json({{"checked", 0},
                             {"upgraded", json::array()},
                             {"pending", json::array()},
                             {"failed", json::array()},
                             {"refused", json::array()}}));
  save_book();
  submit_to({"nf"});
  anchor();
  const std::string file = proof_of("nf").filename().string();

  // With the default minimum age, a proof made moments ago is reported as too young and its
  // calendar is not asked, so the entry names none.
  json reply = upgrade();
  EXPECT_EQ(reply["checked"], 1);
  ASSERT_EQ(reply["pending"].size(), 1u);
  EXPECT_EQ(reply["pending"][0]["why"], "too young to have confirmed");
  EXPECT_LT(reply["pending"][0]["age_secs"].get<std::uint64_t>(), 60u);
  EXPECT_FALSE(reply["pending"][0].contains("calendar"));

  // min_age_secs 0 lifts the age rule, so "nf" is asked and answers that nothing is published yet.
  reply = upgrade({{"min_age_secs", 0}});
  EXPECT_EQ(reply["pending"], json::array({{{"file", file},
                                            {"calendar", cal_.at("nf")},
                                            {"age_secs", reply["pending"][0]["age_secs"]},
                                            {"why", "the calendar has not published it yet"}}}));

  // A calendar that has since left the lists is not asked unless the author allows it.
  ots::testing::set_calendars({});
  reply = upgrade({{"min_age_secs", 0}});
  EXPECT_EQ(reply["refused"],
            json::array({{{"file", file},
                          {"calendar", cal_.at("nf")},
                          {"why", "not a calendar this build submits to; enable custom calendars to collect it"}}}));
  EXPECT_EQ(reply["pending"], json::array());
  reply = upgrade({{"min_age_secs", 0}, {"allow_custom_calendars", true}});
  EXPECT_EQ(reply["refused"], json::array());
  EXPECT_EQ(reply["pending"].size(), 1u);
}

TEST_F(Timestamps, EachCalendarAnswerHasItsOutcome) {
  save_book();
  fs::create_directories(timestamps());
  // Proofs whose pending attestation names the test calendar of each behaviour.
  struct Case {
    std::string calendar;
    std::string list;
    std::string why;
  } cases[] = {
      {"nf", "pending", "the calendar has not published it yet"},
      {"nc", "pending", "the calendar has not published it yet"},
      {"empty", "pending", "the calendar has not published it yet"},
      {"e500", "failed", cal_.at("e500") + ": HTTP 500"},
      {"pendonly", "failed", "the reply carried no Bitcoin attestation; keeping the promise we had"},
  };
  ots::testing::set_calendars({{cal_.at("x")}, {}});
  for (const Case& c : cases) {
    // Each file is a proof over the calendar's name whose pending attestation names that calendar,
    // so upgrade asks that calendar about it.
    const std::string bytes = proof::header(c.calendar) + proof::pending(cal_.at(c.calendar));
    util::write_file(timestamps() / (c.calendar + ".ots"), bytes);
  }
  // A non-".ots" file and a ".tmp" leftover are skipped; "text.ots" has the right suffix and is
  // reported as failed.
  util::write_file(timestamps() / "notes.txt", "not a proof");
  util::write_file(timestamps() / "x.ots.tmp", "left over");
  util::write_file(timestamps() / "text.ots", "not a proof");

  const json reply = upgrade({{"min_age_secs", 0}});
  // Counts the five case files; text.ots shows up in "failed" without adding to this count.
  EXPECT_EQ(reply["checked"], 5);
  EXPECT_EQ(reply["upgraded"], json::array());
  for (const Case& c : cases) {
    bool seen = false;
    for (const json& e : reply[c.list]) {
      if (e["file"] == c.calendar + ".ots") {
        seen = true;
        EXPECT_EQ(e["why"], c.why) << c.calendar;
        EXPECT_EQ(e["calendar"], cal_.at(c.calendar));
      }
    }
    EXPECT_TRUE(seen) << c.calendar;
    // None of these outcomes rewrites a file.
    EXPECT_EQ(util::read_file(timestamps() / (c.calendar + ".ots")),
              proof::header(c.calendar) + proof::pending(cal_.at(c.calendar)));
  }
  // Three failures: e500, pendonly and text.ots.
  EXPECT_EQ(reply["failed"].size(), 3u);
  bool text_failed = false;
  for (const json& e : reply["failed"]) {
    if (e["file"] == "text.ots") {
      text_failed = true;
      EXPECT_EQ(e, json({{"file", "text.ots"},
                         {"why", "not an OpenTimestamps proof: the file does not start with the OTS magic bytes"}}));
    }
  }
  EXPECT_TRUE(text_failed);
}

TEST_F(Timestamps, ABitcoinAnswerIsSplicedInAndTheFileNoLongerCounts) {
  save_book();
  submit_to({"pub"});
  anchor();
  const json reply = upgrade({{"min_age_secs", 0}});
  EXPECT_EQ(reply["checked"], 1);
  EXPECT_EQ(reply["failed"], json::array());
  EXPECT_EQ(reply["upgraded"],
            json::array({{{"file", proof_of("pub").filename().string()},
                          {"attestations", json::array({{{"state", "bitcoin"},
                                                         {"block_height", 800000},
                                                         {"means",
                                                          "the file names a Bitcoin block; nothing here "
                                                          "checked the chain"}}})}}}));
  const json read = library_reading(proof_of("pub"));
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["digest"], doc_hash());
  ASSERT_EQ(read["attestations"].size(), 1u);
  // The spliced file still reads with the library, over the same digest, with the Bitcoin height
  // the calendar gave.
  EXPECT_EQ(read["attestations"][0]["height"], 800000);

  // A proof that already names a Bitcoin block is no longer checked.
  EXPECT_EQ(upgrade({{"min_age_secs", 0}})["checked"], 0);
  EXPECT_EQ(files(), std::vector<std::string>{proof_of("pub").filename().string()}) << "no sibling is left";
}

// Two calendars' proofs of one digest joined into one file, each behind a fork.
std::string joined_proof(const std::string& a, const std::string& b) {
  // Both proofs must be over one digest, since a's header is kept once and b's header is dropped;
  // the fork lets both bodies follow it.
  return a.substr(0, ots::kHeaderSize) + proof::kFork + a.substr(ots::kHeaderSize) + b.substr(ots::kHeaderSize);
}

TEST_F(Timestamps, SeveralAnswersInOneFileEachTakeTheirOwnPlace) {
  save_book();
  submit_to({"pub", "publong", "pendonly"});
  anchor();
  const std::string pub = util::read_file(proof_of("pub"));
  const std::string publong = util::read_file(proof_of("publong"));
  const std::string pendonly = util::read_file(proof_of("pendonly"));
  fs::remove_all(timestamps());
  fs::create_directories(timestamps());
  util::write_file(timestamps() / "both.ots", joined_proof(publong, pub));
  util::write_file(timestamps() / "half.ots", joined_proof(pub, pendonly));

  // Both files are counted as upgraded, since each holds at least one answer that gained a Bitcoin
  // attestation.
  const json reply = upgrade({{"min_age_secs", 0}});
  EXPECT_EQ(reply["checked"], 2);
  ASSERT_EQ(reply["upgraded"].size(), 2u);

  const json both = library_reading(timestamps() / "both.ots");
  ASSERT_FALSE(both.is_null()) << "the second splice must land on its own attestation";
  std::vector<std::uint64_t> heights;
  for (const json& a : both["attestations"]) heights.push_back(a.value("height", 0));
  std::sort(heights.begin(), heights.end());
  // Both branches of both.ots were spliced, so both heights appear, sorted so branch order does
  // not matter.
  EXPECT_EQ(heights, (std::vector<std::uint64_t>{800000, 800001}));

  const json half = library_reading(timestamps() / "half.ots");
  ASSERT_FALSE(half.is_null());
  std::vector<std::string> kinds;
  for (const json& a : half["attestations"]) kinds.push_back(a["kind"]);
  // In half.ots only the pub branch gained a Bitcoin attestation; the pendonly branch keeps its
  // pending one and is reported as failed.
  EXPECT_EQ(kinds, (std::vector<std::string>{"bitcoin", "pending"}));
  ASSERT_EQ(reply["failed"].size(), 1u);
  EXPECT_EQ(reply["failed"][0],
            json({{"file", "half.ots"},
                  {"calendar", cal_.at("pendonly")},
                  {"why", "the reply carried no Bitcoin attestation; keeping the promise we had"}}));
}

TEST_F(Timestamps, TwoUpgradesAtOnceLeaveAWholeProof) {
  save_book();
  submit_to({"pub"});
  anchor();
  // Two upgrades of one file run at once; whatever their order, the file must end as one readable
  // proof with one Bitcoin attestation and no leftover temporary file.
  std::thread other([&] { upgrade({{"min_age_secs", 0}}); });
  upgrade({{"min_age_secs", 0}});
  other.join();
  const json read = library_reading(proof_of("pub"));
  ASSERT_FALSE(read.is_null());
  ASSERT_EQ(read["attestations"].size(), 1u);
  EXPECT_EQ(read["attestations"][0]["kind"], "bitcoin");
  EXPECT_EQ(files(), std::vector<std::string>{proof_of("pub").filename().string()});
}

}  // namespace
}  // namespace kestle::testing
