// The proof of work a problem report carries, at difficulty 20 (about a million hashes on
// average): how long the author waits, and the hashing rate behind it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/report.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  constexpr unsigned kDifficulty = 20;
  constexpr int kChallenges = 12;

  double total_s = 0, slowest_s = 0;
  std::uint64_t hashes = 0;
  for (int i = 0; i < kChallenges; ++i) {
    // Challenges shaped like a server's: a random-looking token of 43 characters.
    const std::string challenge = "q9Xv2LkT0bWm7RcYe4NsHa1JdPu8GiZo6FtEl3KxMnB" + std::to_string(i);
    const auto start = Clock::now();
    const std::uint64_t nonce = kestle::report::find_nonce(challenge, kDifficulty);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    total_s += s;
    slowest_s = s > slowest_s ? s : slowest_s;
    hashes += nonce + 1;
  }
  std::printf("proof of work, difficulty %u, %d challenges\n", kDifficulty, kChallenges);
  std::printf("  mean %.3f s per report, slowest %.3f s\n", total_s / kChallenges, slowest_s);
  std::printf("  %.2f million hashes per second (%.0f hashes per report on average)\n", hashes / total_s / 1e6,
              static_cast<double>(hashes) / kChallenges);
  return 0;
}
