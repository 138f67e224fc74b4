// The whole habits reply for generated prose, pinned byte for byte, so a change of any habit,
// count, position, order or text shows: the reply for a novel excerpt with settings and other
// books is recorded in tests/data/habits/, the longer ones (the excerpt alone, a whole novel) by
// their digests. The prose has every kind of habit, names, setting words, curly quotes and
// apostrophes, text outside A-Z, marks and notes; the settings dismiss, keep and list words; two
// other books decide the tracks. A reply that differs is written beside the build for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "writing/habits.hpp"

namespace kestle::testing {
namespace {

// Prose from a fixed seed (the raw generator output is the same everywhere; no distributions). Each
// draw is a statement of its own, as the order operands are evaluated in is the compiler's.
class Prose {
 public:
  explicit Prose(std::uint64_t seed) : rng_(seed) {
    // Filler vocabulary: made-up words of two or three syllables, a few of them frequent.
    static const std::vector<std::string> syllables{"mar", "ten", "lo", "vi", "sa", "dor", "ek", "lin"};
    for (int i = 0; i < 400; ++i) {
      std::string w;
      for (std::size_t n = 2 + pick(2); n > 0; --n) w += any(syllables);
      words_.push_back(w);
    }
    for (int i = 0; i < 40; ++i) words_.push_back(words_[static_cast<std::size_t>(i % 5)]);
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  template <class T>
  const T& any(const std::vector<T>& from) {
    return from[pick(from.size())];
  }

  std::string sentence() {
    static const std::vector<std::string> subjects{"She",   "He",   "They",        "I",
                                                   "Petra", "Dale", "The old man", "Her sister"};
    static const std::vector<std::string> verbs{
        "looked away",        "shrugged",           "nodded slowly", "let out a breath", "glanced at the harbour",
        "turned to the lamp", "walked to the mill", "said nothing"};
    static const std::vector<std::string> tails{"",
                                                " for a long moment",
                                                " as if nothing had happened",
                                                " and didn\u2019t answer",
                                                " without a word",
                                                " at the edge of the harbour",
                                                " in the grey light",
                                                " while the lamp burned low"};
    switch (pick(14)) {
      case 0:
        return "\u201cGo,\u201d " + lower(any(subjects)) + " said softly.";
      case 1:
        return "\"Wait,\" she whispered quietly.";
      case 2:
        return "It wasn't fear. It was hunger.";
      case 3:
        return "Not a whisper, but a roar.";
      case 4:
        return "\u201cNo,\u201d he said, his voice low.";
      case 5: {
        const std::string& quite = any(words_);
        const std::string& rather = any(words_);
        return "It was just a little strange, quite " + quite + " and rather " + rather + ".";
      }
      case 6:
        return "The caf\u00e9 by the well-known mill sold *bread*^[baked at the mill] for 12 coins\u2014rather dear.";
      case 7:
        return "Mr. Dale came; Petra didn\u2019t look up\u2026 then " + any(words_) + ".";
      default: {
        std::string s = any(subjects);
        s += " ";
        s += any(verbs);
        s += any(tails);
        for (std::size_t k = pick(4); k > 0; --k) {
          s += pick(3) == 0 ? ", " : " ";
          s += any(words_);
        }
        return s + (pick(5) == 0 ? "!" : ".");
      }
    }
  }

  std::string paragraph() {
    std::string p;
    for (std::size_t k = 2 + pick(6); k > 0; --k) {
      if (!p.empty()) p += pick(9) == 0 ? "\u2028" : " ";
      p += sentence();
    }
    return p;
  }

 private:
  static std::string lower(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
  }
  std::mt19937_64 rng_;
  std::vector<std::string> words_;
};

// The reply, one habit per line, then the rest of the reply without its habits.
std::string reply_lines(const habits::HabitReport& report) {
  nlohmann::json value = habits::report_to_value(report);
  std::string out;
  for (const nlohmann::json& h : value["habits"]) out += h.dump() + "\n";
  value.erase("habits");
  return out + value.dump() + "\n";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written beside the build for review when it differs from what was recorded.
std::filesystem::path keep_for_review(const std::string& reply, const std::string& name) {
  const std::filesystem::path now = std::filesystem::path(::testing::TempDir()) / name;
  std::ofstream(now, std::ios::binary) << reply;
  return now;
}

void expect_recorded(const std::string& actual, const std::string& name) {
  const std::string expected = read_file(std::filesystem::path(KESTLE_TEST_DATA) / "habits" / name);
  if (actual == expected) return;
  const std::filesystem::path now = keep_for_review(actual, name);
  std::istringstream a(actual);
  std::istringstream e(expected);
  std::string al;
  std::string el;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, al));
    const bool more_e = static_cast<bool>(std::getline(e, el));
    if (al != el || more_a != more_e) {
      ADD_FAILURE() << name << " differs from line " << line << " (reply written to " << now << ")\nrecorded: " << el
                    << "\nnow:      " << al;
      return;
    }
  }
}

// For replies too long to keep: their digest.
void expect_digest(const std::string& actual, std::string_view digest, const std::string& name) {
  if (util::sha256_hex(actual) == digest) return;
  ADD_FAILURE() << name << ": the reply's digest is " << util::sha256_hex(actual) << " (reply written to "
                << keep_for_review(actual, name) << ")";
}

std::vector<std::string> draft(std::uint64_t seed, std::size_t paragraphs) {
  Prose prose(seed);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < paragraphs; ++i) out.push_back(prose.paragraph());
  return out;
}

// Settings that touch every rule: a dismissed phrase and shape, setting words dismissed (one a
// phrase, which is no setting word) and kept, and word lists with phrases, case, curly
// apostrophes, blanks and nothing at all.
habits::Said settings() {
  habits::Said said;
  said.dismissed = {{"[she] shrugged", "not a habit"},
                    {"lamp", "setting"},
                    {"grey light", "setting"},
                    {"shape:tag-voice", "not a habit"}};
  said.kept = {"harbour"};
  said.lists = {
      {"softeners", {"just", " Quite ", "a little", "rather", "Didn\u2019t"}}, {"empty", {}}, {"never", {"zzz", "  "}}};
  return said;
}

// The author's other books: one much like the draft (lines ending in LF and CRLF), one unlike it.
std::vector<std::string> other_books() {
  std::string same_author;
  for (const std::string& p : draft(12, 200)) same_author += p + (same_author.size() % 2 == 0 ? "\n" : "\r\n");
  std::string stranger;
  for (int i = 0; i < 40; ++i) stranger += "Nothing here is like the draft, " + std::to_string(i) + ".\n";
  return {same_author, stranger};
}

TEST(HabitsGolden, ANovelExcerpt) {
  std::vector<std::string> paragraphs = draft(11, 70);
  paragraphs.insert(paragraphs.begin() + 30, "");
  paragraphs.insert(paragraphs.begin() + 31, "123 \u00e9\u00e9 --");
  expect_recorded(reply_lines(habits::analyse(paragraphs, other_books(), settings())), "novel_excerpt.txt");
  expect_digest(reply_lines(habits::analyse(paragraphs, {}, habits::Said{})),
                "1ec3590bed26374208cfc20bce443f2feebc10bd29573868085c955d3233247c", "novel_excerpt_plain.txt");
}

// A whole novel, where the counts, the spread over the text and the cap work at full size.
TEST(HabitsGolden, ANovel) {
  expect_digest(reply_lines(habits::analyse(draft(7, 2500), other_books(), settings())),
                "fccc43bbe8d84738116a84a9f1ae21607d22f616e1281c62f523bd6309f506ae", "novel.txt");
}

}  // namespace
}  // namespace kestle::testing
