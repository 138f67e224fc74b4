// The habits analysis of a 150,000-word novel, in words per second, next to one plain tokenising
// pass over the same text (the paragraphs' characters and their tokens), which every analysis
// makes first. Target: within 20x that pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/heap.hpp"
#include "writing/habits.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWords = 150'000;
constexpr int kRuns = 3;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Prose-like paragraphs from a fixed seed: a vocabulary with common words far more frequent,
// names, dialogue with speech tags, and sentence ends.
std::vector<std::string> novel() {
  const std::vector<std::string> common{"the", "and", "she",  "said", "of",     "a",  "to",  "was", "in",  "he",
                                        "it",  "her", "that", "had",  "looked", "at", "his", "not", "but", "they"};
  const std::vector<std::string> syllables{"mar", "ten", "lo", "vi", "sa", "dor", "ek", "lin", "ra", "tho"};
  std::mt19937_64 rng(5);
  std::vector<std::string> rare(6000);
  for (auto& w : rare) {
    const int n = 2 + static_cast<int>(rng() % 2);
    for (int i = 0; i < n; ++i) w += syllables[rng() % syllables.size()];
  }
  std::vector<std::string> out;
  std::size_t words = 0;
  while (words < kWords) {
    std::string p;
    const std::size_t n = 40 + rng() % 80;
    bool start = true;
    for (std::size_t i = 0; i < n; ++i, ++words) {
      std::string w = rng() % 3 == 0 ? rare[rng() % rare.size()] : common[rng() % common.size()];
      if (start && !w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      start = false;
      p += (i > 0 ? " " : "") + w;
      if (rng() % 12 == 0) {
        p += rng() % 4 == 0 ? ",\u201d she said softly." : ".";
        start = true;
      }
    }
    out.push_back(p + ".");
  }
  return out;
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::vector<std::string> paragraphs = novel();
  habits::Said said;
  said.lists = {{"softeners", {"just", "quite", "rather", "a little"}}};
  habits::load_baseline();  // the one-time parse of the built-in lists is not part of an analysis

  double best_pass = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto t = Clock::now();
    std::vector<std::u32string> chars;
    for (const std::string& p : paragraphs) chars.push_back(habits::paragraph_chars(p));
    const std::size_t n = habits::tokenise(chars).size();
    best_pass = std::min(best_pass, seconds_since(t));
    if (n == 0) return 1;
  }
  double best = 1e9;
  std::size_t habits_found = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto t = Clock::now();
    const habits::HabitReport r = habits::analyse(paragraphs, {}, said);
    best = std::min(best, seconds_since(t));
    habits_found = r.habits.size();
  }
  std::printf("analysis of %zu words: %.0f words/s (%.3f s, %zu habits)\n", kWords, kWords / best, best, habits_found);
  std::printf("tokenising pass:       %.0f words/s (%.3f s)\n", kWords / best_pass, best_pass);
  std::printf("ratio                  %.1f (target: at most 20)\n", best / best_pass);
  return 0;
}
