// Word goals: counting a tab's words, choosing the saved state for a moment, and the progress
// toward the project's goal.
#include "writing/goals.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "temp_folder.hpp"
#include "timed_states.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;

// Milliseconds in a day; goal and progress times are all in ms.
constexpr std::uint64_t kDay = 86'400'000;

// line_words counts only the prose. Heading markers, list markers and emphasis marks are left out,
// an escaped # stays a word, and the line separator and the no-break space split words like blanks
// do.
TEST(GoalWords, OnlyTheWordsAReaderSees) {
  struct Case {
    std::string line;
    std::uint64_t words;
  } cases[] = {
      {"\f", 0},
      {"\f\f", 0},  // form feeds are white space anyway
      {"## Two words", 2},
      {"  - item *with* marks", 3},
      {"Before^[a note of five words] after.", 6},  // the note joins the word before it
      {"\\# not a heading", 4},
      {"one\u2028two\u00a0three", 3},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(goals::line_words(c.line), c.words);
  }
  // Two words in the heading line, none in the form-feed line and three in the last; the CR of the
  // CRLF adds no word.
  EXPECT_EQ(goals::text_words("# Title here\r\n\f\nthree more words\n"), 5u);
}

class Goals : public ::testing::Test {
 protected:
  fs::path project() const { return temp_ / "book"; }
  store::Store store() const { return store::Store{project()}; }

  // A state whose "Draft" holds n words.
  checkpoint::SavedState at(std::uint64_t ms, std::size_t n, std::optional<std::string> parent = std::nullopt) {
    std::string text;
    // n words, written as "w w w…" with one blank between them.
    for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? " w" : "w");
    return save_at(project(), {{"Draft", text}, {"Other", "x"}}, ms, std::move(parent));
  }

  std::optional<std::uint64_t> words_at(std::uint64_t t, std::string_view tab = "Draft") {
    const std::vector<checkpoint::SavedState> states = checkpoint::list(project());
    return goals::tab_words_at(store(), states, tab, t);
  }

  goals::WordProgress progress(std::size_t words_now, std::uint64_t today, std::uint64_t now) {
    // Each paragraph is the single word "w", so the draft now holds words_now words.
    std::vector<std::string> paras(words_now, "w");
    return goals::word_progress(project(), "Draft", paras, today, now);
  }

 private:
  TempFolder temp_;
};

// No state yet gives no count. The cases show the rule: take the last state strictly before t, the
// later of equal times; with none before t, take the first at or after t, the earlier of equals.
TEST_F(Goals, TheStateForAMoment) {
  EXPECT_EQ(words_at(100), std::nullopt);
  const auto a = at(100, 1);
  const auto b = at(100, 2, a.id);  // same time, later in the history
  const auto c = at(300, 3, b.id);
  at(300, 4, c.id);
  EXPECT_EQ(words_at(50), 1u);  // none before: the first at or after, earlier of equals
  EXPECT_EQ(words_at(100), 1u);
  EXPECT_EQ(words_at(101), 2u);  // last before, later of equals
  EXPECT_EQ(words_at(300), 2u);
  EXPECT_EQ(words_at(301), 4u);
  // A state without the tab counts it as zero words, not as absent.
  EXPECT_EQ(words_at(301, "Missing"), 0u);
}

TEST_F(Goals, TodayAndTowardWithoutAndWithStates) {
  fs::create_directories(project());
  goals::set_goal(project(), goals::Goal{"Draft", 100, 0, 10 * kDay});
  goals::WordProgress p = progress(40, kDay, kDay);
  EXPECT_EQ(p.words, 40u);
  // Without states, both today and toward count from the words now, giving 0.
  EXPECT_EQ(p.today, 0);
  EXPECT_EQ(p.toward, 0);

  // The first state came after the day began: today counts from it.
  at(kDay + 5, 30);
  p = progress(25, kDay, kDay + 10);
  EXPECT_EQ(p.today, -5);
  // toward also measures from the 30-word state, the first at or after the goal's start at 0, so
  // 25 − 30 = −5.
  EXPECT_EQ(p.toward, -5);
  EXPECT_EQ(p.per_day, 12u);  // 105 words over 9 days left, rounded up (9 days minus 10 ms count as 9)
}

// The one state, at day 1, holds 1000 words, so toward is words_now − 1000. days_left rounds the
// time to the deadline up to whole days: 1 ms or exactly a day is 1, and a day and 1 ms is 2.
// per_day rounds target − toward over those days up, so (2001 − 0) / 2 gives 1001. A reached
// target needs 0 a day, and a passed deadline has 0 days and no rate. A goal for another tab
// leaves the goal and all three values absent.
TEST_F(Goals, DaysLeftAndWordsPerDay) {
  const std::uint64_t now = 50 * kDay;
  at(kDay, 1000);
  struct Case {
    const char* name;
    goals::Goal goal;
    std::size_t words_now;
    std::optional<std::uint64_t> days_left;
    std::optional<std::uint64_t> per_day;
    std::optional<std::int64_t> toward;
  } cases[] = {
      {"one ms left", {"Draft", 2000, 0, now + 1}, 1000, 1, 2000, 0},
      {"exactly a day left", {"Draft", 2000, 0, now + kDay}, 1000, 1, 2000, 0},
      {"a day and a ms left", {"Draft", 2001, 0, now + kDay + 1}, 1000, 2, 1001, 0},
      {"target reached", {"Draft", 100, 0, now + 3 * kDay}, 1200, 3, 0, 200},
      {"deadline passed", {"Draft", 100, 0, now}, 1100, 0, std::nullopt, 100},
      {"another tab's goal", {"Other", 100, 0, now + kDay}, 1100, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    goals::set_goal(project(), c.goal);
    const goals::WordProgress p = progress(c.words_now, now - kDay, now);
    EXPECT_EQ(p.days_left, c.days_left);
    EXPECT_EQ(p.per_day, c.per_day);
    EXPECT_EQ(p.toward, c.toward);
    EXPECT_EQ(p.goal.has_value(), c.toward.has_value());
  }
}

// set_goal writes goals.json as two-space indented JSON with no final newline; load_goal also
// reads the four fields as an array in the same order.
TEST_F(Goals, TheFileWrittenRemovedAndAnUnreadableOneMovedAside) {
  fs::create_directories(project());
  const fs::path file = project() / "goals.json";
  goals::set_goal(project(), goals::Goal{"Draft", 50000, 1, 2});
  EXPECT_EQ(util::read_file(file),
            "{\n  \"tab\": \"Draft\",\n  \"target\": 50000,\n  \"from_ms\": 1,\n  \"to_ms\": 2\n}");
  util::write_file(file, R"(["Draft", 7, 1, 2])");
  EXPECT_EQ(goals::load_goal(project()), (goals::Goal{"Draft", 7, 1, 2}));

  goals::set_goal(project(), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  goals::set_goal(project(), std::nullopt);  // nothing to remove is no error

  // A goal with missing fields, or text that is not JSON, loads as no goal. The next set_goal
  // writes the new goal and leaves the old bytes in a file whose name starts with
  // goals.json.unreadable-.
  for (const char* broken : {R"({"tab": "Draft", "target": 5})", "{not json"}) {
    SCOPED_TRACE(broken);
    util::write_file(file, broken);
    EXPECT_EQ(goals::load_goal(project()), std::nullopt);
    goals::set_goal(project(), goals::Goal{"Draft", 9, 1, 2});
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(project())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("goals.json.unreadable-")) aside.push_back(util::read_file(e.path()));
    }
    EXPECT_TRUE(std::find(aside.begin(), aside.end(), broken) != aside.end());
    EXPECT_EQ(goals::load_goal(project())->target, 9u);
  }
}

}  // namespace
}  // namespace kestle::testing
