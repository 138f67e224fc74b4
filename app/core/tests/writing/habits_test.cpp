// The habits analysis on a small injected reference list, so each case shows one rule.
#include "writing/habits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestle::testing {
namespace {

using habits::HabitReport;

// A reference list that knows nothing: every phrase is rare, so rules other than the reference
// counts decide.
habits::HabitBaseline empty_baseline() {
  // Nonzero totals with no phrases, shapes or rates.
  habits::HabitBaseline b;
  b.words = 1'000'000;
  b.sentences = 50'000;
  return b;
}

// Distinct filler words, never repeated, so they and their phrases are never habits.
std::string filler(std::size_t n) {
  // The counter is static, so words stay distinct across every call in the test program. Each word
  // is x plus four base-26 letters, lowest digit first: 27 gives "xbbaa", and 26^4 = 456,976 words
  // come before a repeat.
  static std::size_t next = 0;
  std::string out;
  for (std::size_t k = 0; k < n; ++k, ++next) {
    std::string w = "x";
    for (std::size_t v = next, d = 0; d < 4; ++d, v /= 26) w += static_cast<char>('a' + v % 26);
    out += (k > 0 ? " " : "") + w;
  }
  return out;
}

HabitReport run(const std::vector<std::string>& paragraphs, const habits::Said& said = {},
                const std::vector<std::string>& others = {}) {
  // This form of analyse takes the baseline in place of the built-in lists.
  return habits::analyse(paragraphs, others, said, empty_baseline());
}

const habits::Habit* find(const HabitReport& r, std::string_view key) {
  for (const habits::Habit& h : r.habits)
    if (h.key == key) return &h;
  return nullptr;
}

// Words are runs of A–Z letters and apostrophes, lower-cased, with the curly apostrophe read as '.
// é, hyphens and digits split words, so "Café" gives "caf" and "R2D2" gives "r" and "d".
TEST(HabitTokens, WordsAndWhereSentencesGoOn) {
  const std::vector<std::u32string> paras{habits::paragraph_chars("Caf\u00e9 well-known don't don\u2019t R2D2"),
                                          habits::paragraph_chars("\u201cGo, go (now). Then *it* ends")};
  const std::vector<habits::HabitToken> t = habits::tokenise(paras);
  std::vector<std::string> words;
  for (const auto& x : t) words.push_back(x.word);
  EXPECT_EQ(words, (std::vector<std::string>{"caf", "well", "known", "don't", "don't", "r", "d", "go", "go", "now",
                                             "then", "it", "ends"}));
  EXPECT_TRUE(t[0].capitalised);
  EXPECT_FALSE(t[0].mid_sentence);  // the paragraph's start
  EXPECT_TRUE(t[1].mid_sentence);
  EXPECT_FALSE(t[7].mid_sentence);   // after an opening curly quote
  EXPECT_TRUE(t[8].mid_sentence);    // after a comma
  EXPECT_TRUE(t[9].mid_sentence);    // after an opening parenthesis
  EXPECT_FALSE(t[10].mid_sentence);  // after a full stop and a blank
  // In the second paragraph the asterisks are left out of the plain text, so "it" sits at 20–22.
  EXPECT_EQ(t[11].from, 20u);        // offsets count the plain text's characters, marks left out
  EXPECT_EQ(t[11].to, 22u);
  EXPECT_EQ(habits::label_words("[she] looked at [her]"), "she looked at her");
}

// Petra appears only capitalised mid-sentence and is left out as a name, while lower-case "zorba
// said" occurs 10 times (in paragraphs 0, 8, … and 4, 12, …). lantern's 8 uses sit in the first
// two paragraphs and are not a habit; candle's 16 uses, two in every fifth paragraph, are. ok,
// don't and "of the" occur in all 40 paragraphs yet never count, and with no other books no habit
// has a track.
TEST(HabitPhrases, NamesSpreadAndWordsThatNeverCount) {
  std::vector<std::string> paras;
  for (int i = 0; i < 40; ++i) {
    std::string p = filler(6);
    if (i % 8 == 0) p += " Yes, Petra said. Yes, zorba said. " + filler(3);  // Petra: only capitalised, mid-sentence
    if (i % 8 == 4) p += " and zorba said " + filler(2);
    if (i < 2)
      p += " lantern " + filler(1) + " lantern lantern " + filler(1) + " lantern";  // 8 uses, first paragraphs only
    if (i % 5 == 0) p += " candle " + filler(1) + " candle";                        // 16 uses spread out
    p += " ok don't of the " + filler(1);
    paras.push_back(p);
  }
  const HabitReport r = run(paras);
  EXPECT_NE(find(r, "zorba said"), nullptr);
  EXPECT_NE(find(r, "candle"), nullptr);
  for (const habits::Habit& h : r.habits) {
    EXPECT_EQ(h.key.find("petra"), std::string::npos) << h.key;
    EXPECT_NE(h.key, "lantern");
    EXPECT_NE(h.key, "ok");
    EXPECT_NE(h.key, "don't");
    EXPECT_NE(h.key, "of the");
    EXPECT_FALSE(h.track.has_value());
  }
  const habits::Habit* candle = find(r, "candle");
  ASSERT_NE(candle, nullptr);
  EXPECT_EQ(candle->kind, "word");
  EXPECT_EQ(candle->uses, 16u);
  // With the empty baseline, typical is words × 0.5 / 1,000,000: a word absent from the reference
  // counts as half a use.
  EXPECT_DOUBLE_EQ(*candle->typical, static_cast<double>(r.words) * 0.5 / 1'000'000);
}

// heavy ends one paragraph and rain starts the next 20 times, yet no two-word window spans the
// break.
TEST(HabitPhrases, AWindowNeverCrossesParagraphs) {
  std::vector<std::string> paras;
  for (int i = 0; i < 20; ++i) {
    paras.push_back(filler(5) + " heavy");
    paras.push_back("rain " + filler(5));
  }
  const HabitReport r = run(paras);
  EXPECT_EQ(find(r, "heavy rain"), nullptr);
  EXPECT_NE(find(r, "heavy"), nullptr);
}

TEST(HabitPhrases, FoldingBothWays) {
  std::vector<std::string> shrug;
  // There are 20 "She shrugged" and 2 "Then shrugged". The phrase with the pronoun slot takes in
  // the single word, which then appears only in within.
  for (int i = 0; i < 22; ++i) shrug.push_back((i < 20 ? "She shrugged. " : "Then shrugged. ") + filler(8));
  const habits::Habit* h = nullptr;
  const HabitReport a = run(shrug);
  h = find(a, "[she] shrugged");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->within, (std::vector<std::string>{"shrugged"}));
  EXPECT_EQ(h->label, "she shrugged");
  EXPECT_EQ(h->kind, "phrase");
  EXPECT_EQ(h->forms, (std::vector<std::string>{"she shrugged"}));
  EXPECT_EQ(find(a, "shrugged"), nullptr);

  // Out of 100 uses of looked, 30 in "she looked away" fold the phrase into the word, while 70
  // fold the word into the phrase.
  for (int away : {30, 70}) {
    SCOPED_TRACE(away);
    std::vector<std::string> look;
    for (int i = 0; i < 100; ++i)
      look.push_back(i < away ? "She looked away " + filler(6) : filler(3) + " looked " + filler(3));
    const HabitReport r = run(look);
    if (away == 30) {
      ASSERT_NE(find(r, "looked"), nullptr);
      EXPECT_EQ(find(r, "looked")->within, (std::vector<std::string>{"she looked away"}));
      EXPECT_EQ(find(r, "[she] looked away"), nullptr);
    } else {
      ASSERT_NE(find(r, "[she] looked away"), nullptr);
      EXPECT_EQ(find(r, "looked"), nullptr);
    }
  }
}

TEST(HabitPhrases, SettingWordsKeptAndDismissed) {
  std::vector<std::string> paras;
  for (int i = 0; i < 20; ++i) paras.push_back("the harbour " + filler(6) + " a mill " + filler(6));
  // With no settings, harbour and mill come out as setting words and are not habits.
  const HabitReport plain = run(paras);
  EXPECT_EQ(plain.setting, (std::vector<std::string>{"harbour", "mill"}));
  EXPECT_EQ(find(plain, "harbour"), nullptr);

  habits::Said said;
  // Keeping "harbour" takes it out of the setting and makes it a habit. A word dismissed as
  // setting joins the list even when absent from the text, but a phrase dismissed as setting does
  // not. "mill" stays a setting word even though it is dismissed as no habit.
  said.kept = {"harbour"};
  said.dismissed = {{"lamp", "setting"}, {"old house", "setting"}, {"mill", "not a habit"}};
  const HabitReport steered = run(paras, said);
  EXPECT_EQ(steered.setting, (std::vector<std::string>{"lamp", "mill"}));
  ASSERT_NE(find(steered, "the harbour"), nullptr);  // "harbour" itself folds into it
  EXPECT_EQ(find(steered, "the harbour")->within, (std::vector<std::string>{"harbour"}));
  EXPECT_EQ(find(steered, "a mill"), nullptr);
  EXPECT_EQ(steered.dismissed, 0u);  // "mill" is setting, so no habit was there to dismiss
}

// 160 words, kaa to kfd, each once in each of 8 paragraphs, so each has 8 uses. Dismissing kaa
// counts 1; "nothing here" matches nothing and adds none.
TEST(HabitReportOrder, DismissalsTheCapAndListsInFront) {
  std::vector<std::string> paras;
  std::vector<std::string> words;
  for (int i = 0; i < 160; ++i)
    words.push_back(std::string("k") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26));
  for (int round = 0; round < 8; ++round) {
    std::string p;
    for (const std::string& w : words) p += w + " " + filler(1) + " ";
    paras.push_back(p);
  }
  habits::Said said;
  said.dismissed = {{"kaa", "not a habit"}, {"nothing here", "not a habit"}};
  // List words are trimmed and lower-cased, blank and unmatched words add nothing, and an empty
  // list is still reported.
  said.lists = {{"flags", {" KAB ", "kac", "zzz", "  "}}, {"empty", {}}};
  const HabitReport r = run(paras, said);
  EXPECT_EQ(r.dismissed, 1u);
  // 159 words remain after kaa. The cap keeps 150 of them, words[1] to words[150] by key, and the
  // two lists lead, giving 152.
  ASSERT_EQ(r.habits.size(), 152u);
  EXPECT_EQ(r.habits[0].key, "list:flags");
  EXPECT_EQ(r.habits[0].uses, 16u);
  // forms pairs each matched list word with its uses.
  EXPECT_EQ(r.habits[0].forms, (std::vector<std::string>{"kab 8", "kac 8"}));
  EXPECT_FALSE(r.habits[0].typical.has_value());
  EXPECT_EQ(r.habits[1].key, "list:empty");
  EXPECT_EQ(r.habits[1].uses, 0u);
  EXPECT_EQ(r.habits[2].key, "kab");  // equal extras: by key; "kaa" was dismissed
  EXPECT_EQ(r.habits.back().key, words[150]);
}

// Another book with the same phrase makes the track "all your books", one without it gives "this
// book", and books holding no words give no track.
TEST(HabitReportOrder, TrackAgainstOtherBooksAndTheEmptyDraft) {
  std::vector<std::string> paras;
  for (int i = 0; i < 20; ++i) paras.push_back("grim silence " + filler(8));
  std::string same_habit;
  std::string without;
  for (int i = 0; i < 20; ++i) {
    same_habit += "grim silence " + filler(8) + "\n";
    without += filler(10) + "\r\n";
  }
  EXPECT_EQ(*find(run(paras, {}, {same_habit}), "grim silence")->track, "all your books");
  EXPECT_EQ(*find(run(paras, {}, {without}), "grim silence")->track, "this book");
  EXPECT_FALSE(find(run(paras, {}, {"", "123"}), "grim silence")->track.has_value());

  habits::Said said;
  said.lists = {{"flags", {"just"}}};
  // Digits and é make no words, so the draft is empty: it has no habits, not even the list's, and
  // the lists are echoed back.
  const HabitReport empty = run({"", "123 \u00e9\u00e9"}, said);
  EXPECT_EQ(empty.words, 0u);
  EXPECT_TRUE(empty.habits.empty());
  EXPECT_EQ(empty.lists, said.lists);
  // nlohmann::json orders object keys alphabetically by default, which fixes the order of this
  // dump.
  EXPECT_EQ(habits::report_to_value(empty).dump(),
            R"({"dismissed":0,"habits":[],"lists":[{"name":"flags","words":["just"]}],"setting":[],"words":0})");
}

}  // namespace
}  // namespace kestle::testing
