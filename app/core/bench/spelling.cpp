// Spell checking a 150,000-word novel through the project's checker, next to `hunspell -l` with the
// same dictionary on the same text, in the same run. Target: within 2x of hunspell's time.
#include "writing/spelling.hpp"
#include "base/heap.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/util.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

// 150,000 words makes exactly 1,250 paragraphs of 120 words, in sentences of 12.
constexpr std::size_t kWords = 150000;

// Words of the dictionary itself (affix flags cut off), with one in a hundred letters swapped.
std::vector<std::string> make_novel() {
  std::vector<std::string> vocabulary;
  std::ifstream dic("/usr/share/hunspell/en_US.dic");
  std::string line;
  // The first line of a .dic file holds the entry count, not a word.
  std::getline(dic, line);  // the count
  while (std::getline(dic, line)) {
    const std::string word = line.substr(0, line.find('/'));
    // Only entries of 2 to 12 characters with no digit, apostrophe or dot become words.
    if (word.size() >= 2 && word.size() <= 12 && word.find_first_of("0123456789'.") == std::string::npos) {
      vocabulary.push_back(word);
    }
  }
  std::mt19937_64 rng(7);
  std::vector<std::string> paragraphs;
  std::string para;
  for (std::size_t i = 0; i < kWords; ++i) {
    // Words come from at most the first 20,000 kept entries.
    std::string w = vocabulary[rng() % std::min<std::size_t>(vocabulary.size(), 20000)];
    // About one word in a hundred that is longer than three letters has its second and third
    // letters swapped, so "house" becomes "hosue". The result can still be a real word.
    if (rng() % 100 == 0 && w.size() > 3) std::swap(w[1], w[2]);
    para += w;
    para += (i % 12 == 11) ? ". " : " ";
    if (i % 120 == 119) {
      paragraphs.push_back(std::move(para));
      para.clear();
    }
  }
  // With 150,000 words nothing is left over; this keeps a partial paragraph if kWords stops being
  // a multiple of 120.
  if (!para.empty()) paragraphs.push_back(std::move(para));
  return paragraphs;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  const std::vector<std::string> novel = make_novel();
  // The novel is built before the check, so the dictionary file is read even when the checker is
  // missing.
  if (!spelling::checker_available()) {
    std::printf("no spell checker for en_US\n");
    return 1;
  }
  // An empty set, so no word is exempt from flagging.
  const std::set<std::string> allowed;
  double ours = 1e9;
  std::size_t found = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t = Clock::now();
    // found is overwritten on each run, so the figure printed comes from the last run.
    found = spelling::check_paragraphs(novel, allowed).size();
    ours = std::min(ours, seconds_since(t));
  }

  const std::filesystem::path text = std::filesystem::temp_directory_path() / "kestle-bench-spelling.txt";
  std::string joined;
  // One paragraph per line gives hunspell the same text as the checker.
  for (const std::string& p : novel) joined += p + "\n";
  util::write_file(text, joined);
  double theirs = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto t = Clock::now();
    // The time includes starting hunspell. -l lists only misspelled words, and that list is thrown
    // away.
    const std::string command = "hunspell -l -d en_US < '" + text.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
      std::printf("hunspell failed\n");
      return 1;
    }
    theirs = std::min(theirs, seconds_since(t));
  }
  std::filesystem::remove(text);
  std::printf("check_paragraphs: %zu words, %zu flagged, %.3f s\n", kWords, found, ours);
  std::printf("hunspell -l:      %.3f s\n", theirs);
  std::printf("ratio ours/hunspell: %.2f (target at most 2)\n", ours / theirs);
  return 0;
}
