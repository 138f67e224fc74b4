// The paragraph differ with word runs against git's histogram word diff of the same two files: on a synthetic
// manuscript and on Jane Austen's Emma (Debian's r-cran-janeaustenr) with 2% of its paragraphs edited, the
// differ alone and the "diff" command between two saved states. Then the "diff" command between two states
// of a 40-tab project with one tab changed, against the same command on that tab alone. Prints each time
// beside its peer or floor, the ratio and its target, and the peak memory of the synthetic run.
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

#include "api/main.hpp"
#include "base/heap.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/checkpoint.hpp"
#include "model/diff.hpp"
#include "novel.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kParagraphs = 5000;
constexpr std::size_t kEdited = kParagraphs / 20;  // 5%
constexpr std::size_t kMoved = 20;
// Medians of enough runs that one slowed by a busy machine does not move them.
constexpr int kRounds = 15;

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

  std::vector<std::string> manuscript(std::size_t paragraphs = kParagraphs) {
    std::vector<std::string> lines;
    std::size_t chapter = 0;
    while (lines.size() < paragraphs) {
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
    edit_words(line, [&] { return word(); });
  }

  template <class Word>
  void edit_words(std::string& line, Word&& word) {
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Fn>
std::vector<double> times_ms(int rounds, Fn&& fn) {
  std::vector<double> out;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    fn();
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return out;
}

void print_ratio(const char* what, double ours, const char* peer, double theirs, double target) {
  std::printf("%s: %.1f ms  %s %.1f ms  ratio %.2fx  (target <= %gx)\n", what, ours, peer, theirs, ours / theirs,
              target);
}

// Both sides written as files and compared by git, the median of the rounds.
double git_ms(const fs::path& folder, const std::string& old_text, const std::string& new_text) {
  const fs::path old_path = folder / "before.txt";
  const fs::path new_path = folder / "after.txt";
  write_file(old_path, old_text);
  write_file(new_path, new_text);
  std::vector<double> git;
  for (int r = 0; r < kRounds; ++r) git.push_back(run_git(old_path, new_path));
  return median(git);
}

kestle::diff::ParagraphDiff diff_all(const std::string& old_text, const std::string& new_text) {
  return kestle::diff::diff_paragraphs(old_text, new_text, kestle::diff::RunDetail::all());
}

// A project of tabs saved twice: the ids of the two states.
std::pair<std::string, std::string> save_twice(const fs::path& project,
                                               std::vector<kestle::checkpoint::TabToSave> before,
                                               std::vector<kestle::checkpoint::TabToSave> after) {
  kestle::checkpoint::SaveOptions options;
  const std::string from = kestle::checkpoint::save(project, before, options).id;
  options.parent = from;
  return {from, kestle::checkpoint::save(project, after, options).id};
}

// The "diff" command as the page sends it, its reply written out as the shell does.
double diff_command_ms(const fs::path& project, const std::pair<std::string, std::string>& states, bool all_words) {
  nlohmann::json req = {{"cmd", "diff"}, {"project", project.string()}, {"from", states.first}, {"to", states.second}};
  if (all_words) req["all_words"] = true;
  std::size_t bytes = 0;
  // Timed up to the reply's text, as the programs answer: they let the reply go once it is sent, before
  // the next request.
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    kestle::main::Outcome out = kestle::main::run_request(req, kestle::api::ReplyUse::sent);
    if (!out.ok()) throw std::runtime_error("diff failed: " + out.error);
    bytes += kestle::util::json::dump(*out.reply).size();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double ms = median(times);
  if (bytes == 0) throw std::runtime_error("diff replied with nothing");
  return ms;
}

void synthetic(const fs::path& folder) {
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

  const long rss_before = self_max_rss_kib();
  kestle::diff::ParagraphDiff result;
  const double ours = median(times_ms(kRounds, [&] { result = diff_all(old_text, new_text); }));
  const long rss_after = self_max_rss_kib();
  const double git = git_ms(folder, old_text, new_text);

  std::printf("synthetic manuscript: %zu paragraphs, %zu words, %zu edited, %zu moved (%.1f KiB per side)\n",
              before.size(), words, kEdited, kMoved, static_cast<double>(old_text.size()) / 1024.0);
  std::printf("  result: %zu unchanged, %zu changed, %zu moved (%zu edited), %zu added, %zu removed; +%zu -%zu words\n",
              result.paragraphs_unchanged, result.paragraphs_changed, result.paragraphs_moved, result.moved_and_edited,
              result.paragraphs_added, result.paragraphs_removed, result.words_added, result.words_removed);
  print_ratio("differ with word runs, synthetic 5% edited", ours, "git", git, 1.0);
  std::printf("  memory: peak RSS %.1f MiB, of which %.1f MiB while diffing (texts %.1f MiB)\n",
              static_cast<double>(rss_after) / 1024.0, static_cast<double>(rss_after - rss_before) / 1024.0,
              static_cast<double>(old_text.size() + new_text.size()) / (1024.0 * 1024.0));

  // A manuscript rewritten from end to end leaves no anchor: the greedy pass and positional pairing must
  // keep memory near the size of the texts rather than a table of 25 million cells.
  auto other = Writer(7).manuscript();
  for (auto& line : other) {
    if (line.starts_with("# ")) line.insert(2, "New ");  // no heading in common either
  }
  const std::string rewritten = join(other);
  kestle::diff::ParagraphDiff whole;
  const double whole_ms = median(times_ms(1, [&] { whole = diff_all(old_text, rewritten); }));
  std::printf("  rewritten manuscript: %.1f ms, %zu changed, peak RSS now %.1f MiB\n", whole_ms,
              whole.paragraphs_changed, static_cast<double>(self_max_rss_kib()) / 1024.0);
}

void emma(const fs::path& folder) {
  std::size_t words = 0;
  const std::string old_text = kestle::bench::emma_text(folder, 150000, words);
  std::vector<std::string> lines;
  kestle::util::Lines cursor{old_text};
  while (const auto line = kestle::util::next_line(cursor)) lines.emplace_back(*line);
  // The novel's own words make the edits, in 2% of its paragraphs.
  std::vector<std::string> vocabulary;
  for (const auto& line : lines) {
    for (auto w : kestle::util::split_whitespace(line)) vocabulary.emplace_back(w);
  }
  Writer writer(1816);
  std::set<std::size_t> edited;
  while (edited.size() < lines.size() / 50) {
    const std::size_t i = writer.pick(lines.size());
    if (lines[i].starts_with("#")) continue;
    if (edited.insert(i).second)
      writer.edit_words(lines[i], [&] { return vocabulary[writer.pick(vocabulary.size())]; });
  }
  const std::string new_text = join(lines);

  kestle::diff::ParagraphDiff result;
  const double ours = median(times_ms(kRounds, [&] { result = diff_all(old_text, new_text); }));
  const double git = git_ms(folder, old_text, new_text);
  std::printf("Emma: %zu paragraphs, %zu words, %zu edited (%.1f KiB per side)\n", lines.size(), words, edited.size(),
              static_cast<double>(old_text.size()) / 1024.0);
  std::printf("  result: %zu unchanged, %zu changed, %zu moved, %zu added, %zu removed; +%zu -%zu words\n",
              result.paragraphs_unchanged, result.paragraphs_changed, result.paragraphs_moved, result.paragraphs_added,
              result.paragraphs_removed, result.words_added, result.words_removed);
  print_ratio("differ with word runs, Emma 2% edited", ours, "git", git, 1.0);

  const fs::path project = folder / "projects" / "emma";
  const auto states = save_twice(project, {{"Emma", "text", old_text}}, {{"Emma", "text", new_text}});
  print_ratio("\"diff\" command, Emma 2% edited", diff_command_ms(project, states, false), "git", git, 1.0);
  print_ratio("\"diff\" command with all word runs, Emma 2% edited", diff_command_ms(project, states, true), "git", git,
              1.0);
}

// 40 tabs of 5,000 words, one of them edited: the comparison should cost what the edited tab costs.
void forty_tabs(const fs::path& folder) {
  constexpr std::size_t kTabs = 40;
  constexpr std::size_t kChanged = 17;
  std::vector<kestle::checkpoint::TabToSave> before;
  std::size_t words = 0;
  for (std::size_t t = 0; t < kTabs; ++t) {
    Writer writer(static_cast<unsigned>(100 + t));
    const std::string text = join(writer.manuscript(170));
    words += kestle::util::split_whitespace(text).size();
    before.push_back({"Tab " + std::to_string(t + 1), "text", text});
  }
  auto after = before;
  {
    Writer writer(99);
    std::vector<std::string> lines;
    kestle::util::Lines cursor{after[kChanged].text};
    while (const auto line = kestle::util::next_line(cursor)) lines.emplace_back(*line);
    for (std::size_t k = 0; k < lines.size() / 20; ++k) writer.edit(lines[writer.pick(lines.size())]);
    after[kChanged].text = join(lines);
  }
  const fs::path project = folder / "projects" / "forty";
  const auto states = save_twice(project, before, after);
  const fs::path alone = folder / "projects" / "alone";
  const auto alone_states = save_twice(alone, {before[kChanged]}, {after[kChanged]});

  const double whole = diff_command_ms(project, states, false);
  const double single = diff_command_ms(alone, alone_states, false);
  std::printf("40 tabs, %zu words, one tab edited\n", words);
  print_ratio("\"diff\" of the 40-tab states", whole, "the edited tab alone", single, 2.0);
}

}  // namespace

int main() try {
  kestle::util::set_up_heap();  // as the programs run requests
  TempFolder folder;
  synthetic(folder.path);
  emma(folder.path);
  forty_tabs(folder.path);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_diff: %s\n", e.what());
  return 1;
}
