// "saveworking", "working" and "clearworking": the page's unsaved tabs kept between saves.
#include <filesystem>
#include <fstream>
#include <string>

#include "api_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using WorkingCopy = Scenario;

TEST_F(WorkingCopy, TheCopyComesBackAsSavedUntilASaveCatchesUpWithIt) {
  // newproject's reply carries the folder path used by every later request.
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Book"}})["path"];
  // Before any saveworking, working answers null.
  EXPECT_TRUE(ok({{"cmd", "working"}, {"project", project}}).is_null());

  const json tabs = json::parse(R"([{"name": "One", "kind": "text", "paragraphs": [{"text": "unsaved"}]}])");
  // The copy is read back exactly as sent, head included, and saveworking replies with the copy's
  // saved_ms.
  const json copy = {{"head", "ab12"}, {"saved_ms", 1700000000123u}, {"tabs", tabs}};
  EXPECT_EQ(ok({{"cmd", "saveworking"}, {"project", project}, {"copy", copy}}), (json{{"saved_ms", 1700000000123u}}));
  EXPECT_EQ(ok({{"cmd", "working"}, {"project", project}}), copy);

  // A later copy without a head replaces it whole.
  const json later = {{"saved_ms", 1700000000500u}, {"tabs", json::array()}};
  // This copy has no head, and reading it back shows head as null instead of the earlier "ab12".
  ok({{"cmd", "saveworking"}, {"project", project}, {"copy", later}});
  EXPECT_EQ(ok({{"cmd", "working"}, {"project", project}}),
            (json{{"head", nullptr}, {"saved_ms", 1700000000500u}, {"tabs", json::array()}}));

  // clearworking removes the copy only when upto_ms is at least its saved_ms. 499 is below 500 and
  // keeps it; 500 clears it and deletes working.json; a second clear then reports false.
  EXPECT_EQ(ok({{"cmd", "clearworking"}, {"project", project}, {"upto_ms", 1700000000499u}}),
            (json{{"cleared", false}}));
  EXPECT_FALSE(ok({{"cmd", "working"}, {"project", project}}).is_null());
  EXPECT_EQ(ok({{"cmd", "clearworking"}, {"project", project}, {"upto_ms", 1700000000500u}}),
            (json{{"cleared", true}}));
  EXPECT_TRUE(ok({{"cmd", "working"}, {"project", project}}).is_null());
  EXPECT_FALSE(fs::exists(fs::path(project) / "working.json"));
  EXPECT_EQ(ok({{"cmd", "clearworking"}, {"project", project}, {"upto_ms", 1700000000500u}}),
            (json{{"cleared", false}}));
}

TEST_F(WorkingCopy, RefusalsLeaveTheFilesAlone) {
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Book"}})["path"];
  // A folder with no project in it; the refusal must leave it empty.
  const fs::path bare = temp() / "bare";
  fs::create_directories(bare);
  expect_refusals({
      {{{"cmd", "saveworking"}, {"project", bare.string()}, {"copy", {{"saved_ms", 1}, {"tabs", json::array()}}}},
       bare.string() + " is not a project"},
      {{{"cmd", "saveworking"}, {"project", project}, {"copy", {{"saved_ms", 1}, {"tabs", {{"a", 1}}}}}},
       "tabs must be a list"},
      {{{"cmd", "saveworking"}, {"project", project}}, "missing field `copy`"},
      {{{"cmd", "clearworking"}, {"project", project}, {"upto_ms", -1}}, "invalid value: integer `-1`, expected u64"},
  });
  EXPECT_TRUE(fs::is_empty(bare));
  EXPECT_FALSE(fs::exists(fs::path(project) / "working.json"));
}

TEST_F(WorkingCopy, ADamagedCopyIsReportedNotForgotten) {
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Book"}})["path"];
  // A cut-off JSON file standing in for a damaged copy.
  std::ofstream(fs::path(project) / "working.json") << R"({"saved_ms": 5, "tabs": [)";
  // working reports the parse failure with "working.json: " in front. clearworking fails with the
  // same text instead of deleting, and the file stays.
  const std::string error = fails({{"cmd", "working"}, {"project", project}});
  EXPECT_EQ(error.rfind("working.json: ", 0), 0u) << error;
  EXPECT_EQ(fails({{"cmd", "clearworking"}, {"project", project}, {"upto_ms", 10}}), error);
  EXPECT_TRUE(fs::exists(fs::path(project) / "working.json"));
}

}  // namespace
}  // namespace kestle::testing
