// "about" and "sendreport" as the page calls them.
#include <string>

#include "api/report.hpp"
#include "api_scenario.hpp"
#include "error_of.hpp"
#include "scoped_env.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
using ReportCommands = Scenario;

TEST_F(ReportCommands, AboutDescribesThisBuild) {
  json about = ok({{"cmd", "about"}});
  EXPECT_EQ(about, report::about_reply());
  EXPECT_EQ(about["version"]["format"], 13u);
}

TEST_F(ReportCommands, AReportThatCannotBeSentSaysWhyInTheSendersWords) {
  ScopedEnv env{"KESTLE_REPORT_URL"};
  // Plain http to anywhere but this machine is never contacted.
  ScopedEnv::set("KESTLE_REPORT_URL", "http://reports.example.org/report");
  const std::string why = error_of([] { report::send_report("it crashed", ""); });
  ASSERT_NE(why, "(no error)");
  EXPECT_EQ(fails({{"cmd", "sendreport"}, {"report", "it crashed"}, {"reply", ""}}), why);
}

}  // namespace
}  // namespace kestle::testing
