// Throughput of storing 16 MiB of new text against a bare SHA-256 of the same bytes, and the time
// to put it to disk against the one-file floor.
//
// "put, in memory" is the work put does before touching files (store::hash_content): the
// content's digest, the content-defined cuts and each chunk's digest. "put to disk" is the whole call into a fresh
// store, every new chunk file and the split list made durable before it returns; its floor is what any durable store of
// those bytes must pay: SHA-256 of them, one write and one fsync of a 16 MiB file. Both are timed in turns in the same
// run, each after a sync so neither pays for the other's writeback.
#include "model/store.hpp"
#include "base/heap.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/util.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = 16u << 20;
constexpr int kRuns = 5;

// Prose-like text from a fixed seed: made-up words of one to four syllables, sentences, paragraphs.
std::string make_text() {
  const std::vector<std::string> syllables{"ka",  "lor", "en", "mi", "sta", "ve",   "un", "dre", "ho", "qui",
                                           "bel", "to",  "ar", "né", "si",  "gram", "pe", "wy",  "os", "ter"};
  std::mt19937_64 rng(42);
  std::vector<std::string> words(5000);
  for (auto& word : words) {
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) word += syllables[rng() % syllables.size()];
  }
  std::string text;
  text.reserve(kBytes + 64);
  while (text.size() < kBytes) {
    const int sentence = 4 + static_cast<int>(rng() % 20);
    for (int i = 0; i < sentence; ++i) {
      text += words[rng() % words.size()];
      text += i + 1 < sentence ? (rng() % 9 == 0 ? ", " : " ") : ". ";
    }
    if (rng() % 6 == 0) text += "\n";
  }
  text.resize(kBytes);
  return text;
}

template <class F>
double best_seconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    run(i);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

double mib_per_s(double seconds) { return static_cast<double>(kBytes) / (1 << 20) / seconds; }

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::string text = make_text();
  std::size_t sink = 0;

  const double sha = best_seconds([&](int) { sink += util::sha256_hex(text).size(); });

  std::size_t chunks = 0;
  const double in_memory = best_seconds([&](int) {
    const store::Hashed hashed = store::hash_content(text);
    sink += hashed.digest.size() + hashed.chunks.size();
    chunks = hashed.ends.size();
  });

  std::string folder = (std::filesystem::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  double to_disk = 1e9;
  double floor = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    ::sync();
    auto t0 = Clock::now();
    const store::Store s = store::open(std::filesystem::path(folder) / std::to_string(run));
    sink += store::put(s, text).size();
    to_disk = std::min(to_disk, std::chrono::duration<double>(Clock::now() - t0).count());

    ::sync();
    t0 = Clock::now();
    sink += util::sha256_hex(text).size();
    const std::string path = folder + "/floor" + std::to_string(run);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0) {
      std::perror("floor file");
      return 1;
    }
    floor = std::min(floor, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::filesystem::remove_all(folder);

  std::printf("store: %zu MiB of text, %zu chunks, best of %d runs\n", kBytes >> 20, chunks, kRuns);
  std::printf("  sha256, bare          %8.1f MiB/s\n", mib_per_s(sha));
  std::printf("  put, in memory        %8.1f MiB/s   ratio to sha256 %.2f (target >= 0.70)\n", mib_per_s(in_memory),
              sha / in_memory);
  std::printf("store put %zu MiB to disk: %.0f ms  floor %.0f ms  ratio %.1fx  (target <= 2x)  in %s\n", kBytes >> 20,
              to_disk * 1e3, floor * 1e3, to_disk / floor, std::filesystem::temp_directory_path().c_str());
  return sink == 0 ? 1 : 0;
}
