// "survey" through the request road on documents LibreOffice writes in the test run: three drafts of
// one story that grow and are reworded, an unrelated essay, a file of short notes, and the things a
// drafts folder also holds (a lock file, an upper-case extension, a folder named like a document).
#include <gtest/gtest.h>

#include <memory>

#include "api_scenario.hpp"
#include "docx_packages.hpp"

namespace kestle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The documents are made once per suite in a folder of their own, and each test surveys them
// through a request.
class Survey : public testing::Scenario {
 protected:
  // After the conversion, the lo-profile folder is removed so the survey sees only documents. A
  // lock-style "~$" copy, an upper-case .DOCX copy and a folder named old.docx are added to test
  // filtering.
  static void SetUpTestSuite() {
    drafts_ = std::make_unique<testing::TempFolder>();
    testing::libreoffice_docx(drafts_->path(), {"field-first.fodt", "field-second.fodt", "field-final.fodt",
                                                "essay.fodt", "notes-only.fodt"});
    fs::remove_all(drafts_->path() / "lo-profile");
    fs::copy_file(dir() / "essay.docx", dir() / "~$a.docx");
    fs::copy_file(dir() / "essay.docx", dir() / "B.DOCX");
    fs::create_directory(dir() / "old.docx");
  }
  static void TearDownTestSuite() { drafts_.reset(); }

  static fs::path dir() { return drafts_->path(); }
  static std::string at(const std::string& name) { return (dir() / name).string(); }

  // Joins the "file" names in list order, each followed by a space.
  static std::string files_of(const json& list) {
    std::string out;
    for (const json& f : list) out += f["file"].get<std::string>() + " ";
    return out;
  }

 private:
  static std::unique_ptr<testing::TempFolder> drafts_;
};

std::unique_ptr<testing::TempFolder> Survey::drafts_;

TEST_F(Survey, AFolderOfDraftsGivesOneWorkInLengthOrderWithTheSinglesAndTheFailures) {
  const json r = ok({{"cmd", "survey"}, {"dir", dir().string()}});
  EXPECT_EQ(testing::keys_of(r), "dir failed pairs paths scanned singles works ");
  EXPECT_EQ(r["dir"], dir().string());
  // Paths are sorted by name. The "~$" file and B.DOCX are left out, but the folder old.docx is
  // kept, so scanned is 6 and old.docx becomes the one failure.
  EXPECT_EQ(r["paths"], json::array({at("essay.docx"), at("field-final.docx"), at("field-first.docx"),
                                     at("field-second.docx"), at("notes-only.docx"), at("old.docx")}));
  EXPECT_EQ(r["scanned"], 6);
  ASSERT_EQ(r["failed"].size(), 1u);
  EXPECT_EQ(r["failed"][0][0], at("old.docx"));
  EXPECT_FALSE(r["failed"][0][1].get<std::string>().empty());

  ASSERT_EQ(r["works"].size(), 1u);
  const json& work = r["works"][0];
  EXPECT_EQ(testing::keys_of(work), "because files title ");
  EXPECT_EQ(work["title"], "The Long Field");
  // The drafts are ordered by length, shortest first.
  EXPECT_EQ(files_of(work["files"]), "field-first.docx field-second.docx field-final.docx ");
  EXPECT_TRUE(work["because"].get<std::string>().starts_with("3 files share text \u2014 weakest link "));
  EXPECT_TRUE(work["because"].get<std::string>().ends_with(
      "% between consecutive drafts. Order is a guess from length; correct it."));

  const json& first = work["files"][0];
  EXPECT_EQ(testing::keys_of(first), "comments file images manuscript manuscript_is_prose modified_ms tabs words ");
  EXPECT_EQ(first["manuscript"], "The Long Field");
  EXPECT_EQ(first["manuscript_is_prose"], true);
  EXPECT_EQ(first["comments"], 0);
  // 1.6e12 milliseconds since the Unix epoch, so a modified_ms of 0 or in seconds would fail.
  EXPECT_GT(first["modified_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(first["tabs"], json::parse(R"([
    {"carried": false, "kind": "prose", "name": "The Long Field", "words": 110},
    {"carried": true, "kind": "notes", "name": "Notes", "words": 10}])"));
  EXPECT_EQ(work["files"][1]["comments"], 1);
  // "Timeline" appears in one draft only, so it is not a recurring note.
  EXPECT_EQ(work["files"][2]["tabs"][1]["carried"], false);

  EXPECT_EQ(files_of(r["singles"]), "essay.docx notes-only.docx ");
  EXPECT_EQ(r["singles"][0]["tabs"][0]["name"], "(main)");
  EXPECT_EQ(r["singles"][1]["manuscript_is_prose"], false);
  for (const json& p : r["pairs"]) {
    EXPECT_EQ(testing::keys_of(p), "a b containment jaccard ");
    EXPECT_TRUE(p["a"].get<std::string>().starts_with("field-")) << p;
  }
  // Three drafts give three pairs, and no pair involves the essay or the notes file.
  EXPECT_EQ(r["pairs"].size(), 3u);
}

TEST_F(Survey, GivenPathsWinOverTheFolderAndAreFilteredAndSortedAsSent) {
  // With paths given, "dir" is echoed as sent. B.DOCX and "~$a.docx" are dropped, but the
  // duplicate essay is kept, so 2 are scanned.
  const json twice = ok({{"cmd", "survey"},
                         {"dir", "/elsewhere"},
                         {"paths", {at("essay.docx"), at("B.DOCX"), at("~$a.docx"), at("essay.docx")}}});
  EXPECT_EQ(twice["dir"], "/elsewhere");
  EXPECT_EQ(twice["scanned"], 2);
  ASSERT_EQ(twice["works"].size(), 1u);  // the same file twice is two identical drafts
  EXPECT_EQ(twice["pairs"][0]["jaccard"], 1.0);

  const json none = ok({{"cmd", "survey"}, {"paths", json::array()}});
  EXPECT_EQ(none, json::parse(R"({"dir": "", "failed": [], "pairs": [], "paths": [], "scanned": 0,
                                  "singles": [], "works": []})"));
  // Without "dir", the reply's dir is the folder of the path given. A bare file name gives an
  // empty dir.
  EXPECT_EQ(ok({{"cmd", "survey"}, {"paths", {at("notes-only.docx")}}})["dir"], dir().string());
  EXPECT_EQ(ok({{"cmd", "survey"}, {"paths", {"notes-only.docx"}}})["dir"], "");

  expect_refusals({{{{"cmd", "survey"}}, "survey needs a dir or a list of paths"}});
  // A missing folder is reported with the system's "(os error 2)" text.
  EXPECT_TRUE(fails({{"cmd", "survey"}, {"dir", at("missing")}}).ends_with("(os error 2)"));
}

}  // namespace
}  // namespace kestle
