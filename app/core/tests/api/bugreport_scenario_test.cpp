// "bugreport": the build and this platform always, a project's counts only for a folder with saved states.
#include <gmock/gmock.h>

#include "api/report.hpp"
#include "api_scenario.hpp"
#include "base/util.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

TEST_F(Scenario, BugReportGivesBuildAndPlatformAndAProjectsCountsWhenItHasSavedStates) {
  const report::BuildInfo& b = report::build_info();
  // Without a project the reply holds only build and platform fields.
  const json bare = ok({{"cmd", "bugreport"}});
  EXPECT_EQ(keys_of(bare), "arch built channel commit core format os ");
  EXPECT_EQ(bare["os"], "linux");
#if defined(__x86_64__)
  EXPECT_EQ(bare["arch"], "x86_64");
#endif
  EXPECT_EQ(bare["core"], b.version);
  EXPECT_EQ(bare["format"], b.format);

  const std::string project = ok({{"cmd", "newproject"}, {"name", "Novel"}})["path"];
  // A bare checkpoints folder with no saves gives no project section, and neither does a path that
  // does not exist.
  std::filesystem::create_directories(std::filesystem::path(project) / "checkpoints");
  EXPECT_FALSE(ok({{"cmd", "bugreport"}, {"project", project}}).contains("project"));
  EXPECT_FALSE(ok({{"cmd", "bugreport"}, {"project", (temp() / "nowhere").native()}}).contains("project"));

  auto para = [](const std::string& text) { return json{{"level", 0}, {"text", text}}; };
  ok({{"cmd", "checkpoint"},
      {"project", project},
      {"note", "one"},
      {"tabs",
       {{{"name", "Draft"}, {"kind", "prose"}, {"paragraphs", {para("Three small words"), para("and two")}}},
        {{"name", "Notes"}, {"kind", "notes"}, {"paragraphs", {para("one")}}}}}});
  // A second save, which also makes Draft the one manuscript.
  ok({{"cmd", "settabrole"}, {"project", project}, {"tab", "Draft"}, {"role", "manuscript"}});
  // sources.yml has two entries, a and b, and they are counted as sources.
  util::write_file(std::filesystem::path(project) / "sources.yml", "a: {type: book}\nb: {type: misc}\n");
  const json with = ok({{"cmd", "bugreport"}, {"project", project}});
  ASSERT_TRUE(with.contains("project"));
  // Words cover every tab: "Three small words" and "and two" give 5, and "one" in Notes makes 6.
  EXPECT_EQ(with["project"], json::parse(R"({"manuscripts":1,"saves":2,"sources":2,"tabs":2,"words":6})"));
  // An unreadable sources.yml counts as zero sources instead of failing the report.
  util::write_file(std::filesystem::path(project) / "sources.yml", "a: [");
  EXPECT_EQ(ok({{"cmd", "bugreport"}, {"project", project}})["project"]["sources"], 0);
}

}  // namespace
}  // namespace kestle::testing
