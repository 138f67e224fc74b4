// "importwork" and "reorderdrafts" through the request road, on three drafts of one story that
// LibreOffice writes in the test run (the second with a Word comment and a picture, the last given a
// Word bibliography by the test).
#include <gtest/gtest.h>

#include <memory>

#include "base/util_json.hpp"
#include "docx_packages.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A Word bibliography part holding one book source tagged Hale1907. SetUpTestSuite adds it to the
// final draft, and the first test then looks for that tag in the project's sources.yml.
constexpr const char* kBibliography =
    R"(<?xml version="1.0"?><b:Sources xmlns:b="http://schemas.openxmlformats.org/officeDocument/2006/bibliography">)"
    R"(<b:Source><b:Tag>Hale1907</b:Tag><b:SourceType>Book</b:SourceType><b:Title>Rivers and Their Fences</b:Title>)"
    R"(<b:Year>1907</b:Year><b:Author><b:Author><b:NameList><b:Person><b:Last>Hale</b:Last><b:First>Edith</b:First>)"
    R"(</b:Person></b:NameList></b:Author></b:Author></b:Source></b:Sources>)";

// The four documents are made once for the whole suite and shared by every test. Each test still
// gets its own project from SavedStates.
class Import : public SavedStates {
 protected:
  // LibreOffice turns the four .fodt sources into .docx files in one suite folder. The
  // bibliography can only be added after the conversion, because add_entry writes into
  // field-final.docx, which the conversion creates.
  static void SetUpTestSuite() {
    files_ = std::make_unique<TempFolder>();
    libreoffice_docx(files_->path(), {"field-first.fodt", "field-second.fodt", "field-final.fodt", "essay.fodt"});
    add_entry(file("field-final.docx"), "customXml/item1.xml", kBibliography);
  }
  // Releases the suite folder once every test in the suite has run.
  static void TearDownTestSuite() { files_.reset(); }
  // Gives the full path of a converted document as a string, which is the form the "path" field of
  // a draft takes.
  static std::string file(const std::string& name) { return (files_->path() / name).string(); }

  // Builds one entry of the "drafts" list. "asserted" is added only when a value is given, so the
  // default nullptr leaves the key out rather than sending null.
  static json draft(const std::string& name, const std::string& draft_name, json asserted = nullptr) {
    json d = {{"path", file(name)}, {"name", draft_name}};
    if (!asserted.is_null()) d["asserted"] = std::move(asserted);
    return d;
  }
  // Sends "importwork" on the fixture's project and returns the reply through ok. "onto" is set
  // only when given, so the import starts a new line by default.
  json import(json drafts, std::optional<std::string> onto = std::nullopt, std::string work = "The Long Field") {
    json req = on_project("importwork", {{"work", std::move(work)}, {"drafts", std::move(drafts)}});
    if (onto) req["onto"] = *onto;
    return ok(std::move(req));
  }
  // The middle draft has no asserted date. Later tests rely on this to expect a null "asserted"
  // for it.
  json three_drafts() {
    return import({draft("field-first.docx", "First draft", "spring 2019"), draft("field-second.docx", "Draft 2"),
                   draft("field-final.docx", "Latest draft", "2021-06-01")});
  }
  // Counts the entries in a folder of the project, and gives 0 when the folder does not exist yet.
  std::size_t copies(const std::string& folder) const {
    const fs::path dir = fs::path(project()) / folder;
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  // Does a linear search of a log by id and returns a null json when no row matches.
  static json by_id(const json& log, const std::string& id) {
    for (const json& row : log) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }

 private:
  // This is static so that the converted documents outlive each test's fixture object.
  static std::unique_ptr<TempFolder> files_;
};

std::unique_ptr<TempFolder> Import::files_;

// The report with what changes from run to run (ids, digests) masked.
json masked(json report) {
  // Only the per-draft checkpoint and doc_hash values are masked. Everything else in the report
  // must match the golden file exactly.
  for (json& d : report["drafts"]) {
    d["checkpoint"] = "(id)";
    d["doc_hash"] = "(digest)";
  }
  return report;
}

TEST_F(Import, ThreeDraftsBecomeALineOfNamedImportedStatesWithTheirCommentsPicturesAndSources) {
  const json report = three_drafts();
  // A newline is added after the pretty dump so it can equal the golden file, which ends with one.
  EXPECT_EQ(util::json::dump(masked(report), util::json::Layout::pretty) + "\n",
            util::read_file(fs::path(KESTLE_TEST_DATA) / "docx" / "importwork.golden.json"));

  const json log = this->log();
  ASSERT_EQ(log.size(), 3u);
  const char* notes[] = {"import field-first.docx", "import field-second.docx", "import field-final.docx"};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& row = by_id(log, report["drafts"][i]["checkpoint"]);
    EXPECT_EQ(row["note"], notes[i]);
    EXPECT_EQ(row["doc_hash"], report["drafts"][i]["doc_hash"]);
    // The drafts form one chain. The first has no parent, and draft i has draft i-1 as its parent.
    EXPECT_EQ(row["parent"], i == 0 ? json(nullptr) : report["drafts"][i - 1]["checkpoint"]);
    EXPECT_EQ(row["cut"]["name"], report["drafts"][i]["name"]);
    EXPECT_EQ(row["cut"]["imported"], true);
    EXPECT_EQ(row["cut"]["manuscript"], "The Long Field");
    EXPECT_EQ(row["cut"]["asserted"], report["drafts"][i]["asserted"]);
    EXPECT_EQ(row["tabs"][0]["role"], "manuscript");
    EXPECT_EQ(row["tabs"][0]["work"], log[0]["tabs"][0]["work"]);  // one work across the drafts
    EXPECT_NE(row["page"], nullptr);
  }
  EXPECT_EQ(by_id(log, report["drafts"][2]["checkpoint"])["tabs"].size(), 3u);  // Notes still carried

  // The picture of the second draft is stored, and its figure names it.
  const json texts = ok(on_project("restore", {{"id", report["drafts"][1]["checkpoint"]}}));
  const std::string manuscript = texts[0]["text"];
  // "](sha256:" is 9 characters long, so the 64-character digest of the stored picture starts at
  // at + 9.
  const std::size_t at = manuscript.find("](sha256:");
  ASSERT_NE(at, std::string::npos) << manuscript;
  const json blob = ok(on_project("blob", {{"hash", manuscript.substr(at + 9, 64)}}));
  EXPECT_EQ(blob["mime"], "image/png");

  const json comments = ok(on_project("comments", {{"tab", "The Long Field"}}));
  ASSERT_EQ(comments.size(), 1u) << comments;
  EXPECT_EQ(comments[0]["author"], "Ann Reader");
  // Reads comments.json straight from disk, because the reply to "comments" is not checked for the
  // file the comment came from.
  const json stored = util::json::parse(util::read_file(fs::path(project()) / "comments.json"));
  EXPECT_EQ(stored["The Long Field"][0]["imported_from"], "field-second.docx") << stored;
  EXPECT_EQ(comments[0]["quote"], "old oak");
  EXPECT_TRUE(util::str_contains(util::read_file(fs::path(project()) / "sources.yml"), "Hale1907"));
}

TEST_F(Import, ADraftImportedOntoAStateReplacesItsManuscriptAndCarriesTheRest) {
  const json first = three_drafts();
  const std::string last = first["drafts"][2]["checkpoint"];
  // The essay's untitled body is its manuscript and takes the work's name.
  const json second = import(json::array({draft("essay.docx", "Rewrite")}), last);
  // The essay's untitled body takes the work's name, and the rest of the onto state's tabs are
  // listed as carried.
  const json& entry = second["drafts"][0];
  EXPECT_EQ(entry["manuscript"], "The Long Field");
  EXPECT_EQ(entry["carried"], json::array({"Notes", "Timeline"}));
  const json row = by_id(log(), entry["checkpoint"]);
  EXPECT_EQ(row["parent"], last);
  EXPECT_EQ(row["tabs"][0]["work"], by_id(log(), last)["tabs"][0]["work"]);
  const json texts = ok(on_project("restore", {{"id", entry["checkpoint"]}}));
  EXPECT_TRUE(texts[0]["text"].get<std::string>().starts_with("Bread ovens")) << texts[0];

  // A work name of blanks leaves the untitled body its own name.
  const json blank = import(json::array({draft("essay.docx", "Blank")}), last, "   ");
  EXPECT_EQ(blank["drafts"][0]["manuscript"], "(main)");
  EXPECT_EQ(blank["drafts"][0]["carried"], json::array({"Notes", "The Long Field", "Timeline"}));
}

TEST_F(Import, RefusalsComeBeforeAnythingIsWritten) {
  const json head = checkpoint(json::array({tab("Old", {para("Kept.")})}));
  // Taken before the refusals, so that the log count can show nothing was written.
  const std::size_t states = log().size();
  // One draft named only with blanks is refused as having no name. An onto id of 64 'a's names no
  // saved state, and that is reported as the missing-file error.
  expect_refusals({
      {on_project("importwork",
                  {{"work", "W"}, {"drafts", {draft("field-first.docx", "One"), draft("essay.docx", "   ")}}}),
       "a draft needs a name"},
      {on_project("importwork", {{"work", "W"}, {"drafts", json::array()}, {"onto", std::string(64, 'a')}}),
       "No such file or directory (os error 2)"},
  });
  // An onto tab whose text is gone is refused rather than carried as empty text.
  const std::string chunk = head["tabs"][0]["chunk"];
  // Store objects sit under objects/<first two hex digits>/<remaining digits>. This line deletes
  // the text chunk of head's first tab.
  fs::remove(fs::path(project()) / "objects" / chunk.substr(0, 2) / chunk.substr(2));
  EXPECT_EQ(fails(on_project(
                "importwork",
                {{"work", "W"}, {"drafts", json::array({draft("field-first.docx", "One")})}, {"onto", head["id"]}})),
            "No such file or directory (os error 2)");
  // The log has the same count as before, so none of the refused imports left a saved state
  // behind.
  EXPECT_EQ(log().size(), states);
  // An empty drafts list is not a refusal. It returns a report with no drafts and the work name as
  // sent.
  EXPECT_EQ(ok(on_project("importwork", {{"work", "W"}, {"drafts", json::array()}})),
            json::parse(R"({"asserted_not_witnessed": true, "drafts": [], "work": "W"})"));
}

TEST_F(Import, ReorderingRewritesTheLineAndEverythingAfterItAndKeepsTheOldCopiesAside) {
  const json report = three_drafts();
  std::vector<std::string> old;
  for (const json& d : report["drafts"]) old.push_back(d["checkpoint"]);
  // A saved state that is not an import, made on top of the last draft. The reorder must rewrite
  // it too.
  const json later = checkpoint(json::array({tab("The Long Field", {para("Onward.")})}), old[2], "later work");

  // The new order is final, first, second. The reply gives four new ids: the three drafts in that
  // order, then the rewritten later state.
  const json ids = ok(on_project("reorderdrafts", {{"order", {old[2], old[0], old[1]}}}));
  ASSERT_EQ(ids.size(), 4u);
  const json log = this->log();
  ASSERT_EQ(log.size(), 4u);
  const json c = by_id(log, ids[0]);
  const json a = by_id(log, ids[1]);
  const json b = by_id(log, ids[2]);
  const json l = by_id(log, ids[3]);
  EXPECT_EQ(c["parent"], nullptr);
  EXPECT_EQ(a["parent"], ids[0]);
  EXPECT_EQ(b["parent"], ids[1]);
  EXPECT_EQ(l["parent"], ids[2]);  // what followed the old last draft follows the new one
  EXPECT_EQ(c["cut"]["name"], "Latest draft");
  EXPECT_EQ(c["cut"]["asserted"], "2021-06-01");
  EXPECT_EQ(c["note"], "import field-final.docx");
  EXPECT_EQ(a["cut"]["name"], "First draft");
  EXPECT_EQ(b["cut"]["asserted"], nullptr);
  EXPECT_EQ(l["note"], "later work");
  // The rewritten later state keeps its note and gets no cut, so it is still not an import.
  EXPECT_EQ(l["cut"], nullptr);
  EXPECT_EQ(a["tabs"][0]["work"], c["tabs"][0]["work"]);
  // The first draft now also carries the final draft's "Timeline", written before it.
  std::string names;
  // Each name is followed by a space, so the expected string ends with one.
  for (const json& t : a["tabs"]) names += t["name"].get<std::string>() + " ";
  EXPECT_EQ(names, "The Long Field Notes Timeline ");

  // "checkpoints" holds only the four rewritten states, and "superseded" holds the four states
  // they replace, the three drafts and the later one.
  EXPECT_EQ(copies("checkpoints"), 4u);
  EXPECT_EQ(copies("superseded"), 4u);
  for (const std::string& id : old) EXPECT_TRUE(fs::exists(fs::path(project()) / "superseded" / (id + ".json")));
  EXPECT_TRUE(fs::exists(fs::path(project()) / "superseded" / (later["id"].get<std::string>() + ".json")));
}

TEST_F(Import, ReorderRefusals) {
  checkpoint(json::array({tab("Old", {para("Kept.")})}));
  // With no imported drafts there is nothing to reorder, even when the order is empty.
  expect_refusals({{on_project("reorderdrafts", {{"order", json::array()}}), "no imported drafts to reorder"}});
  const std::string onto = log()[0]["id"];
  import(json::array({draft("field-first.docx", "One")}), onto);
  expect_refusals({{on_project("reorderdrafts", {{"order", json::array()}}),
                    "imported drafts are interleaved with later work; reorder is only possible while the imports are "
                    "still the start of the history"}});
}

TEST_F(Import, ReorderChecksTheOrderBeforeWriting) {
  const json report = three_drafts();
  std::vector<std::string> ids;
  for (const json& d : report["drafts"]) ids.push_back(d["checkpoint"]);
  // A repeated id, a missing id, an unknown id and an empty list all give the same refusal.
  const std::string once = "the new order must list every imported draft exactly once";
  expect_refusals({
      {on_project("reorderdrafts", {{"order", {ids[0], ids[0], ids[1]}}}), once},
      {on_project("reorderdrafts", {{"order", {ids[0], ids[1]}}}), once},
      {on_project("reorderdrafts", {{"order", {ids[0], ids[1], std::string(64, 'b')}}}), once},
      {on_project("reorderdrafts", {{"order", json::array()}}), once},
  });

  // The absence of the superseded folder shows that no refusal moved any saved state aside.
  EXPECT_FALSE(fs::exists(fs::path(project()) / "superseded"));
}

}  // namespace
}  // namespace kestle::testing
