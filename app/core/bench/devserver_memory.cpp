// The development server's memory after large requests: 16 "diff" commands of a 40-tab,
// 700,000-word project whose every tab was revised, posted one after another over the loopback
// HTTP API as the page posts them. Then the server's resident memory (VmRSS of /proc/<pid>/status)
// against the target of 200 MB; beside it what the server holds before the first request.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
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

std::string made_up_paragraph(std::mt19937_64& rng) {
  static const std::vector<std::string> syllables{"ka",  "lor", "en", "mi", "sta", "ve",   "un", "dre", "ho", "qui",
                                                  "bel", "to",  "ar", "ne", "si",  "gram", "pe", "wy",  "os", "ter"};
  std::string para;
  for (int w = 0; w < kWordsPerParagraph; ++w) {
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) para += syllables[rng() % syllables.size()];
    para += (w + 1) % 12 == 0 ? ". " : " ";
  }
  para.pop_back();
  return para;
}

std::string join(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (const auto& p : paragraphs) {
    if (!text.empty()) text += "\n";
    text += p;
  }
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
    tabs.push_back({"Chapter " + std::to_string(t + 1), "doc", join(paras)});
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
    tabs[static_cast<std::size_t>(t)].text = join(paras);
  }
  checkpoint::save(project, tabs, {.parent = first.id, .note = "revision"});
  return first.id;
}

}  // namespace

int main() {
  std::string folder = (fs::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root(folder);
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
