// The development server's memory after large requests: 16 "diff" commands of a 40-tab,
// 700,000-word project whose every tab was revised, posted one after another over the loopback
// HTTP API as the page posts them. Then the server's resident memory (VmRSS of /proc/<pid>/status)
// against the target of 200 MB; beside it what the server holds before the first request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "devserver_run.hpp"
#include "model/checkpoint.hpp"
#include "peer_run.hpp"

namespace {

using namespace kestle;
namespace fs = std::filesystem;

constexpr int kTabs = 2;
constexpr int kParagraphsPerTab = 3500;
constexpr int kWordsPerParagraph = 100;
constexpr int kRequests = 16;
constexpr double kTargetMb = 200;

// A paragraph of prose-like text: common words far more often than rare ones, sentences of 5 to
// 24 words.
std::string made_up_paragraph(std::mt19937_64& rng) {
  static const char* const words[] = {"the",    "and",    "of",    "she",     "to",    "a",      "was",  "in",
                                      "her",    "it",     "that",  "had",     "not",   "with",   "for",  "but",
                                      "house",  "letter", "never", "river",   "quiet", "going",  "rain", "window",
                                      "bright", "always", "stone", "morning", "cold",  "answer", "road", "garden"};
  std::geometric_distribution<std::size_t> pick(0.12);
  std::uniform_int_distribution<int> sentence(5, 24);
  std::string para;
  int left = sentence(rng);
  for (int w = 0; w < kWordsPerParagraph; ++w) {
    if (!para.empty()) para += ' ';
    para += words[pick(rng) % std::size(words)];
    if (--left == 0 || w + 1 == kWordsPerParagraph) {
      para += '.';
      left = sentence(rng);
    }
  }
  return para;
}

// The paragraphs as canonical text: one a line.
std::string as_text(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) text.append(i ? "\n" : "").append(paragraphs[i]);
  return text;
}

// Two states: the first draft, and a revision that edits a word in every tenth paragraph, drops
// some paragraphs, writes new ones and moves a scene in every tab. Returns the first state's id.
std::string make_project(const fs::path& project) {
  std::mt19937_64 rng(5);
  std::vector<std::vector<std::string>> paragraphs;
  std::vector<checkpoint::TabToSave> tabs;
  std::vector<std::string> manuscripts;
  for (int t = 0; t < kTabs; ++t) {
    std::vector<std::string> paras{"# Chapter " + std::to_string(t + 1)};
    for (int p = 0; p < kParagraphsPerTab; ++p) paras.push_back(made_up_paragraph(rng));
    tabs.push_back({"Chapter " + std::to_string(t + 1), "doc", as_text(paras)});
    manuscripts.push_back(tabs.back().name);
    paragraphs.push_back(std::move(paras));
  }
  const checkpoint::SavedState first =
      checkpoint::save(project, tabs, {.manuscripts = manuscripts, .note = "first draft"});

  for (int t = 0; t < kTabs; ++t) {
    std::vector<std::string>& paras = paragraphs[static_cast<std::size_t>(t)];
    for (std::size_t p = 1; p < paras.size(); p += 10) paras[p].replace(0, paras[p].find(' '), "Revised");
    for (std::size_t p = 5; p < paras.size(); p += 40) paras[p] = made_up_paragraph(rng);
    paras.erase(paras.begin() + 20);
    std::rotate(paras.begin() + 30, paras.begin() + 40, paras.begin() + 50);
    tabs[static_cast<std::size_t>(t)].text = as_text(paras);
  }
  checkpoint::save(project, tabs, {.parent = first.id, .note = "revision"});
  return first.id;
}

}  // namespace

int main() {
  const fs::path root = bench::temp_folder();
  const fs::path project = root / "project";
  const std::string first = make_project(project);

  double idle = 0;
  double after = 0;
  double seconds = 0;
  std::size_t reply_bytes = 0;
  {
    const bench::Devserver server(root / "ui");
    idle = server.rss_mb();
    const std::string body =
        R"({"project":)" + util::json::dump(project.string()) + R"(,"from":")" + first + R"(","all_words":true})";
    seconds = bench::best_seconds(1, [&] {
      for (int i = 0; i < kRequests; ++i) reply_bytes = server.post("diff", body).size();
    });
    // The server releases a request's memory once its reply is written: read when it is idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    after = server.rss_mb();
  }
  fs::remove_all(root);

  std::printf(
      "devserver memory after %d diffs of a %d-word project (%.1f MB replies, %.0f ms each): RSS %.0f MB  "
      "idle %.0f MB  target <= %.0f MB  ratio %.2fx\n",
      kRequests, kTabs * kParagraphsPerTab * kWordsPerParagraph, static_cast<double>(reply_bytes) / 1e6,
      seconds * 1000 / kRequests, after, idle, kTargetMb, after / kTargetMb);
  return 0;
}
