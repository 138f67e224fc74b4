// Reply records whose commands are not all built yet: their JSON forms, checked as the page reads them.
#include "protocol/reply.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/util_json.hpp"

namespace kestle {
namespace {

using nlohmann::json;

// A compact dump, so expected strings carry no spaces.
std::string text_of(const json& v) { return util::json::dump(v); }

// A typeset with only id and name set, so every optional choice stays unset.
typesets::Typeset named(std::string id, std::string name) {
  typesets::Typeset t;
  t.id = std::move(id);
  t.name = std::move(name);
  return t;
}

TEST(ReplyTypesets, UnsetChoicesAreLeftOutAndSetOnesWritten) {
  typesets::Typeset bare = named("plain", "Plain");

  typesets::Typeset set = named("ms", "Manuscript");
  // Paper sizes are floats, so widened to double they print as 595.280029296875 and
  // 841.8900146484375.
  set.paper = typesets::Paper{595.28f, 841.89f};
  set.size_pt = 12;
  // An infinite margin is written as null.
  set.margin_in = std::numeric_limits<double>::infinity();
  // An empty font and a zero indent are set values, so they are written.
  set.font = "";
  set.justify = false;
  set.first_line_indent_pt = 0;
  set.running = running::Running{};
  set.running->footer.center = "{page}";
  // Hands come out sorted by key, "A" before "z" in byte order.
  set.hands = {{"z", "last"}, {"A", "first"}};

  typesets::Typeset flagged = named("f", "F");
  flagged.running = running::Running{};
  flagged.running->omit_on_first = true;
  // The empty center is left out, and left and right are written.
  flagged.running->header = {"{author}", "", "{page}"};

  typesets::Typeset quiet = named("q", "Q");
  // A running value that is set but empty is written as {}.
  quiet.running = running::Running{};

  EXPECT_EQ(
      text_of(reply::encode_typesets(std::vector{bare, set, flagged, quiet})),
      R"([{"id":"plain","name":"Plain"},)"
      R"({"first_line_indent_pt":0.0,"font":"","hands":{"A":"first","z":"last"},"id":"ms","justify":false,)"
      R"("margin_in":null,"name":"Manuscript","paper":{"height_pt":841.8900146484375,"width_pt":595.280029296875},)"
      R"("running":{"footer":{"center":"{page}"}},"size_pt":12.0},)"
      R"({"id":"f","name":"F","running":{"header":{"left":"{author}","right":"{page}"},"omit_on_first":true}},)"
      R"({"id":"q","name":"Q","running":{}}])");
  // An empty list encodes as an empty array, not null.
  EXPECT_EQ(reply::encode_typesets({}), json::array());
}

TEST(ReplyRecords, ListsKeepTheirOrderAndObjectsTheirKeyOrder) {
  // Lists keep their given order, Two before One, and the line feed is escaped.
  EXPECT_EQ(text_of(reply::encode_tab_texts({{"Two", "b"}, {"One", "a\nb"}})),
            R"([{"name":"Two","text":"b"},{"name":"One","text":"a\nb"}])");
  // Object keys are written sorted, while null and strings pass through as they are.
  EXPECT_EQ(text_of(reply::encode_value_list({json::parse(R"({"b":1,"a":[2.5,-3]})"), nullptr, "x"})),
            R"([{"a":[2.5,-3],"b":1},null,"x"])");
  EXPECT_EQ(text_of(reply::encode_string_list(std::vector<std::string>{"b", "a"})), R"(["b","a"])");
  for (const json& empty : {reply::encode_tab_texts({}), reply::encode_value_list({}), reply::encode_string_list({}),
                            reply::encode_project_summaries({})}) {
    EXPECT_EQ(empty, json::array());
  }
  EXPECT_EQ(text_of(reply::encode_build_info(report::BuildInfo{"1.4.0", "stable", "abc123", "2026-01-02", 13})),
            R"({"built":"2026-01-02","channel":"stable","commit":"abc123","format":13,"version":"1.4.0"})");
}

TEST(ReplyRecords, AWorkingCopyComesBackWithItsTabsInKeyOrder) {
  // A missing working copy encodes as null.
  EXPECT_TRUE(reply::encode_working_copy(std::nullopt).is_null());
  working::WorkingCopy copy;
  copy.saved_ms = 42;
  // The tabs are read as compact text; the encoded copy writes their keys sorted, "kind" before
  // "name".
  copy.tabs = util::json::read_text(R"([{"name":"One","kind":"text","paragraphs":[]}])",
                                    [](util::json::Reader& r) { return r.compact(); });
  EXPECT_EQ(text_of(reply::encode_working_copy(copy)),
            R"({"head":null,"saved_ms":42,"tabs":[{"kind":"text","name":"One","paragraphs":[]}]})");
}

TEST(ReplyRecords, WordProgressKeepsEveryMemberAndItsSign) {
  goals::WordProgress none;
  none.words = 1200;
  // Unset optional members are written as null, and "today" defaults to 0.
  EXPECT_EQ(text_of(reply::encode_word_progress(none)),
            R"({"days_left":null,"goal":null,"per_day":null,"today":0,"toward":null,"words":1200})");

  goals::WordProgress set;
  set.words = 80000;
  // Negative values keep their sign.
  set.today = -250;
  set.goal = goals::Goal{"Manuscript", 90000, 1700000000000, 1710000000000};
  set.toward = -3;
  set.days_left = 12;
  set.per_day = 834;
  EXPECT_EQ(text_of(reply::encode_word_progress(set)),
            R"({"days_left":12,"goal":{"from_ms":1700000000000,"tab":"Manuscript","target":90000,)"
            R"("to_ms":1710000000000},"per_day":834,"today":-250,"toward":-3,"words":80000})");
}

}  // namespace
}  // namespace kestle
