// The paragraph differ with word runs on a book-length manuscript, against git's histogram word diff of the
// same two files. Prints both times, their ratio and the peak memory of each side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/diff.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kParagraphs = 5000;
constexpr std::size_t kEdited = kParagraphs / 20;  // 5%
constexpr std::size_t kMoved = 20;
constexpr int kRounds = 7;

class Writer {
 public:
  explicit Writer(unsigned seed) : rng_(seed) {
    const char* onsets[] = {"b", "c", "d", "f", "g", "h",  "l",  "m",  "n",
                            "p", "r", "s", "t", "w", "st", "th", "br", "gr"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai"};
    const char* codas[] = {"", "n", "r", "s", "t", "ll", "nd", "ck", "ng"};
    for (std::size_t i = 0; i < 4000; ++i) {
      std::string w;
      const int syllables = 1 + (i > 200 ? 1 : 0) + (i > 1500 ? 1 : 0);  // the common words are short
      for (int s = 0; s < syllables; ++s) {
        w += onsets[pick(std::size(onsets))];
        w += vowels[pick(std::size(vowels))];
        w += codas[pick(std::size(codas))];
      }
      vocabulary_.push_back(std::move(w));
    }
    // Word frequencies fall off as in prose: a few words are everywhere, most are rare.
    std::vector<double> weights;
    for (std::size_t i = 0; i < vocabulary_.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    zipf_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string word() {
    std::string w = vocabulary_[zipf_(rng_)];
    if (pick(40) == 0) return "*" + w + "*";
    return w;
  }

  std::string sentence() {
    std::string s = word();
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    const std::size_t n = 4 + pick(12);
    for (std::size_t i = 0; i < n; ++i) s += (pick(12) == 0 ? ", " : " ") + word();
    return s + ".";
  }

  std::string paragraph() {
    std::string p = sentence();
    const std::size_t n = pick(5);
    for (std::size_t i = 0; i < n; ++i) p += " " + sentence();
    return p;
  }

  std::vector<std::string> manuscript() {
    std::vector<std::string> lines;
    std::size_t chapter = 0;
    while (lines.size() < kParagraphs) {
      if (lines.size() % 60 == 0) {
        lines.push_back("# Chapter " + std::to_string(++chapter));
      } else if (pick(40) == 0) {
        lines.push_back("* * *");
      } else {
        lines.push_back(paragraph());
      }
    }
    return lines;
  }

  // Replaces, inserts or deletes one to three words.
  void edit(std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t end = std::min(line.find(' ', start), line.size());
      words.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    const std::size_t n = 1 + pick(3);
    for (std::size_t k = 0; k < n && words.size() > 1; ++k) {
      const std::size_t at = pick(words.size());
      switch (pick(3)) {
        case 0:
          words[at] = word();
          break;
        case 1:
          words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), word());
          break;
        default:
          words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
          break;
      }
    }
    line.clear();
    for (std::size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> vocabulary_;
  std::discrete_distribution<std::size_t> zipf_;
};

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// A private folder that is removed whatever happens.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kestle-bench-diff-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Wall time of one run, process start included, as an author would wait for it.
double run_git(const fs::path& a, const fs::path& b) {
  const std::string sa = a.string();
  const std::string sb = b.string();
  std::vector<const char*> argv = {"git",         "diff",     "--no-index", "--histogram",
                                   "--word-diff", sa.c_str(), sb.c_str(),   nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "git", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start git");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("lost track of git");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // git diff --no-index exits with 1 when the files differ.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) throw std::runtime_error("git diff did not report differences");
  return ms;
}

long self_max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Median and best of the rounds; the best is the steadier figure on a busy machine.
std::pair<double, double> median_and_best(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front()};
}

}  // namespace

int main() try {
  Writer writer(20240611);
  const auto before = writer.manuscript();
  auto after = before;

  std::set<std::size_t> edited;
  while (edited.size() < kEdited) {
    const std::size_t i = writer.pick(after.size());
    if (after[i].starts_with("# ") || after[i] == "* * *") continue;
    if (edited.insert(i).second) writer.edit(after[i]);
  }
  for (std::size_t m = 0; m < kMoved; ++m) {
    const std::size_t from = writer.pick(after.size());
    std::string line = after[from];
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(writer.pick(after.size() + 1)), std::move(line));
  }
  const std::string old_text = join(before);
  const std::string new_text = join(after);
  std::size_t words = 0;
  for (const auto& p : kestle::diff::prepare_paragraphs(old_text)) words += p.word_count;

  TempFolder folder;
  const fs::path old_path = folder.path / "before.txt";
  const fs::path new_path = folder.path / "after.txt";
  write_file(old_path, old_text);
  write_file(new_path, new_text);

  const long rss_before = self_max_rss_kib();
  std::vector<double> ours;
  kestle::diff::ParagraphDiff result;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    auto run = kestle::diff::diff_paragraphs(old_text, new_text, kestle::diff::RunDetail::all());
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    result = std::move(run);
  }
  const long rss_after = self_max_rss_kib();

  std::vector<double> git;
  for (int r = 0; r < kRounds; ++r) git.push_back(run_git(old_path, new_path));

  const auto [ours_median, ours_best] = median_and_best(ours);
  const auto [git_median, git_best] = median_and_best(git);
  std::printf("manuscript: %zu paragraphs, %zu words, %zu edited, %zu moved (%.1f KiB per side)\n", before.size(),
              words, kEdited, kMoved, static_cast<double>(old_text.size()) / 1024.0);
  std::printf("result: %zu unchanged, %zu changed, %zu moved (%zu edited), %zu added, %zu removed; +%zu -%zu words\n",
              result.paragraphs_unchanged, result.paragraphs_changed, result.paragraphs_moved, result.moved_and_edited,
              result.paragraphs_added, result.paragraphs_removed, result.words_added, result.words_removed);
  std::printf("differ with word runs: median %.2f ms, best %.2f ms (%d rounds)\n", ours_median, ours_best, kRounds);
  std::printf("git diff --no-index --histogram --word-diff: median %.2f ms, best %.2f ms (%d rounds)\n", git_median,
              git_best, kRounds);
  std::printf("ratio differ/git: median %.2f, best %.2f (target at most 2.00)\n", ours_median / git_median,
              ours_best / git_best);
  std::printf("memory: peak RSS %.1f MiB, of which %.1f MiB while diffing (texts %.1f MiB)\n",
              static_cast<double>(rss_after) / 1024.0, static_cast<double>(rss_after - rss_before) / 1024.0,
              static_cast<double>(old_text.size() + new_text.size()) / (1024.0 * 1024.0));

  // A manuscript rewritten from end to end leaves no anchor: the greedy pass and positional pairing must
  // keep memory near the size of the texts rather than a table of 25 million cells.
  auto other = Writer(7).manuscript();
  for (auto& line : other) {
    if (line.starts_with("# ")) line.insert(2, "New ");  // no heading in common either
  }
  const std::string rewritten = join(other);
  const auto start = Clock::now();
  const auto whole = kestle::diff::diff_paragraphs(old_text, rewritten, kestle::diff::RunDetail::all());
  const double whole_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("rewritten manuscript: %.2f ms, %zu changed, peak RSS now %.1f MiB\n", whole_ms, whole.paragraphs_changed,
              static_cast<double>(self_max_rss_kib()) / 1024.0);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_diff: %s\n", e.what());
  return 1;
}
