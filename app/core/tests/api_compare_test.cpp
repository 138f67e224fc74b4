// "canonical" and "diff" as the page calls them.
#include <string>

#include "api_scenario.hpp"
#include "util.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
using Compare = Scenario;

TEST_F(Compare, CanonicalGivesTheTextASaveWouldHashAndItsDigest) {
  struct Case {
    json paragraphs;
    std::string text;
  } cases[] = {
      {json::array(), ""},
      {json::parse(R"([{"level": 1, "text": "Title"}, {"text": ""}, {"text": "# not a heading"},
                       {"item": {"ordered": true, "depth": 0}, "text": "a"},
                       {"item": {"ordered": true, "depth": 1}, "text": "b"}])"),
       "# Title\n\\# not a heading\n1. a\n  1. b"},
      // Decomposed accents are composed, so the digest does not depend on how they were typed.
      {json::parse(R"([{"text": "Cafe\u0301"}])"), "Caf\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraphs.dump());
    json reply = ok({{"cmd", "canonical"}, {"paragraphs", c.paragraphs}});
    EXPECT_EQ(reply, (json{{"sha256", util::sha256_hex(c.text)}, {"text", c.text}}));
  }
  EXPECT_EQ(ok(json::parse(R"(["canonical", [{"text": "x"}]])"))["text"], "x");
  EXPECT_EQ(ok({{"cmd", "canonical"}, {"paragraphs", json::array()}})["sha256"],
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace kestle::testing
