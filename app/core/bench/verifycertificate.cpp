// Checking a certificate folder: "verifycertificate" on a folder with a 160,000-word manuscript
// and two proofs, against `sha256sum -c SHA256SUMS` in the same folder. Prints the medians of
// repeated runs and their ratio (target: at most 2).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/main.hpp"
#include "base/heap.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "proofs/ots.hpp"

namespace fs = std::filesystem;
using namespace kestle;

namespace {

// An odd count gives median_ms one middle element: with 21 sorted times it is the one at index 10.
constexpr int kRuns = 21;

// 160,000 words with a heading every 2000 give 80 chapters. Since 7 and 10 share no factor, (i *
// 7) % 10 cycles through all ten words, and every twelfth word ends a sentence.
std::string manuscript() {
  static const char* words[] = {"the", "night", "was", "long", "and", "she", "waited", "by", "window", "listening"};
  std::string text;
  for (int i = 0; i < 160000; ++i) {
    if (i % 2000 == 0) text += i == 0 ? "# Chapter\n" : "\n# Chapter\n";
    text += words[(i * 7) % 10];
    text += (i % 12 == 11) ? ".\n" : " ";
  }
  return text;
}

template <class F>
double median_ms(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // size / 2 picks the middle time without averaging two values, which only works because kRuns is
  // odd.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  std::string pattern = (fs::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path project = root / "book";
  const std::string text = manuscript();
  checkpoint::SaveOptions options;
  options.manuscripts = std::vector<std::string>{"Book"};
  const checkpoint::TabToSave tabs[] = {{"Book", "prose", text}};
  const checkpoint::SavedState state = checkpoint::save(project, tabs, options);

  util::Sha256 sha;
  sha.update(text);
  // The proofs' header is built from the SHA-256 of the same text that was saved as the tab
  // "Book".
  const std::string header = ots::header(util::sha256_finish(sha));
  fs::create_directories(project / "timestamps");
  for (const char* cal : {"a_example", "b_example"}) {
    std::string proof = header;
    proof += std::string(1, '\0') + "\x83\xdf\xe3\x0d\x2e\xf9\x0c\x8e";
    const std::string uri = std::string("https://") + cal;
    proof += static_cast<char>(uri.size() + 1);
    proof += static_cast<char>(uri.size());
    proof += uri;
    util::write_file(project / "timestamps" / (std::string(cal) + ".ots"), proof);
  }
  const fs::path folder = root / "certificate";
  // The certificate is made through the same request entry that the timed verification uses. A
  // failed request ends the benchmark before anything is timed.
  const auto made = main::run_request(
      {{"cmd", "certificate"}, {"project", project.string()}, {"id", state.id}, {"out", folder.string()}});
  if (!made.ok()) {
    std::fprintf(stderr, "certificate failed: %s\n", made.error.c_str());
    return 1;
  }

  bool passed = true;
  const double ours = median_ms([&] {
    const auto out = main::run_request({{"cmd", "verifycertificate"}, {"path", folder.string()}});
    // passed is carried across all 21 runs, so a single failed run makes the program exit with 1
    // even though the timing is still printed.
    passed = passed && out.ok() && (*out.reply)["all_present_checks_passed"] == true;
  });
  // The folder is quoted for the shell and the output is thrown away, so only the checking is
  // timed. The command relies on a SHA256SUMS file being in the certificate folder.
  const std::string command = "cd '" + folder.string() + "' && sha256sum -c SHA256SUMS >/dev/null";
  const double peer = median_ms([&] { passed = passed && std::system(command.c_str()) == 0; });

  std::printf("manuscript: %zu bytes, 2 proofs, %d runs each\n", text.size(), kRuns);
  std::printf("verifycertificate median: %.2f ms\n", ours);
  std::printf("sha256sum -c median:      %.2f ms\n", peer);
  std::printf("ratio: %.2f (target <= 2.00)\n", ours / peer);
  fs::remove_all(root);
  return passed ? 0 : 1;
}
