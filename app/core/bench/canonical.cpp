// Throughput of rendering a 1 MB manuscript into canonical text and of reading its inline marks, next to
// a bare SHA-256 of the same bytes. The last line reads one 1 MB paragraph made only of unclosed openers,
// the worst case for the bracket scans.
#include "model/canonical.hpp"
#include "base/heap.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "model/inline_marks.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

// 1 MiB (1,048,576 bytes). The manuscript loop stops at the first paragraph that reaches this
// count, so the manuscript ends slightly above it.
constexpr std::size_t kBytes = 1u << 20;
constexpr int kRuns = 7;

// A manuscript from a fixed seed: headings, body paragraphs, list items, blank lines and page breaks, with
// emphasis, notes, citations, figures, escapes and accented letters in the text.
std::vector<canonical::ParaInput> make_manuscript() {
  const std::vector<std::string> syllables{"ka",  "lor", "en", "mi", "sta", "ve",   "un", "dre", "ho", "qui",
                                           "bel", "to",  "ar", "né", "si",  "gram", "pe", "wy",  "os", "ter"};
  const std::string digest(64, 'a');
  // The fixed seed makes every run build the same manuscript, so figures from separate runs
  // compare.
  std::mt19937_64 rng(42);
  std::vector<std::string> words(5000);
  for (auto& word : words) {
    // Each word is 1 to 4 syllables.
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) word += syllables[rng() % syllables.size()];
  }
  auto sentence = [&] {
    std::string s;
    // Each sentence is 4 to 23 words.
    const int n = 4 + static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      const std::string& w = words[rng() % words.size()];
      // Cases 0 to 5 each come up once in 40 draws, so about 15% of words carry emphasis, a note,
      // a citation or an escape. The rest are plain.
      switch (rng() % 40) {
        case 0:
          s += "*" + w + "*";
          break;
        case 1:
          s += "**" + w + "**";
          break;
        case 2:
          s += "~~" + w + "~~";
          break;
        case 3:
          // The note nests a citation with a locator inside it, so the parser meets one bracket
          // mark within another.
          s += w + "^[" + words[rng() % words.size()] + " @[key" + std::to_string(rng() % 50) + "|p. 4]]";
          break;
        case 4:
          s += "@[key" + std::to_string(rng() % 50) + "]";
          break;
        case 5:
          s += w + "\\*";
          break;
        default:
          s += w;
          break;
      }
      // A comma follows about one word in nine, and the last word closes with a period.
      s += i + 1 < n ? (rng() % 9 == 0 ? ", " : " ") : ".";
    }
    return s;
  };

  std::vector<canonical::ParaInput> paras;
  std::size_t size = 0;
  while (size < kBytes) {
    canonical::ParaInput p;
    // The draw splits 0–99 as follows: under 3 is a heading, 3–11 a list item, 12–13 a figure, 14
    // a page break, 15 an empty paragraph, and 16 or more a body of 1 to 6 sentences.
    const auto kind = rng() % 100;
    if (kind < 3) {
      p.level = 1 + rng() % 3;
      p.text = words[rng() % words.size()];
    } else if (kind < 12) {
      p.item = canonical::Item{rng() % 2 == 0, rng() % 3};
      p.text = sentence();
    } else if (kind < 14) {
      p.text = "![" + words[rng() % words.size()] + "](sha256:" + digest + " \"" + sentence() + "\")";
    } else if (kind < 16) {
      p.text = kind == 14 ? "\f" : "";
    } else {
      const int n = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < n; ++i) p.text += sentence() + (i + 1 < n ? " " : "");
    }
    // This counts each paragraph's text plus one byte, only to decide when to stop. The printed
    // size is the rendered text's own length.
    size += p.text.size() + 1;
    paras.push_back(std::move(p));
  }
  return paras;
}

template <class F>
double best_seconds(F&& run) {
  // Starting at 1e9 seconds means the first run always replaces it.
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    run();
    // Keeps the fastest of the kRuns runs, not their mean.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Uses decimal megabytes. For example, 1,048,576 bytes in 0.002 s gives about 524 MB/s.
double mb_per_s(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::vector<canonical::ParaInput> paras = make_manuscript();
  // The parse and plain-text rates also divide by this text's length, although they read the
  // paragraph inputs, so every line shares one byte count.
  const std::string text = canonical::render(paras);
  // Adds up result sizes so each timed call's result is used. main returns 1 if the total stays
  // zero.
  std::size_t sink = 0;

  const double sha = best_seconds([&] { sink += util::sha256_hex(text).size(); });
  const double render = best_seconds([&] { sink += canonical::render(paras).size(); });
  const double parse = best_seconds([&] {
    for (const auto& p : paras) sink += inline_marks::parse(p.text).size();
  });
  const double plain = best_seconds([&] {
    for (const auto& p : paras) sink += inline_marks::plain_text(p.text).size();
  });
  const double addresses = best_seconds([&] { sink += canonical::paragraph_hashes(text).size(); });

  std::string hostile;
  while (hostile.size() < kBytes) hostile += "@[^[![x](";
  const double worst = best_seconds([&] { sink += inline_marks::parse(hostile).size(); });

  std::printf("canonical: %zu paragraphs, %zu bytes of canonical text, best of %d runs\n", paras.size(), text.size(),
              kRuns);
  std::printf("  sha256, bare                 %8.1f MB/s\n", mb_per_s(text.size(), sha));
  // The ratio is sha time over render time. For example, 0.50 means rendering took twice as long
  // as hashing.
  std::printf("  render                       %8.1f MB/s   %.2f of sha256\n", mb_per_s(text.size(), render),
              sha / render);
  std::printf("  inline parse                 %8.1f MB/s   %.2f of sha256\n", mb_per_s(text.size(), parse),
              sha / parse);
  std::printf("  plain text                   %8.1f MB/s   %.2f of sha256\n", mb_per_s(text.size(), plain),
              sha / plain);
  std::printf("  paragraph addresses          %8.1f MB/s   %.2f of sha256\n", mb_per_s(text.size(), addresses),
              sha / addresses);
  std::printf("  inline parse, unclosed marks %8.1f MB/s   (one %zu-byte paragraph)\n", mb_per_s(hostile.size(), worst),
              hostile.size());
  return sink == 0 ? 1 : 0;
}
