// Card placements and pushing moves on a board of 500 cards, each a full request through the
// dispatcher, against the floor of any change to the boards: reading "boards.json" and durably
// rewriting it. Target: each request within 1.5 times the floor.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "base/heap.hpp"
#include "base/util.hpp"
#include "protocol/request.hpp"

namespace {

using namespace kestle;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kCards = 500;
constexpr int kTimed = 100;

json request_on(const std::string& project, const std::string& cmd, json fields) {
  fields["cmd"] = cmd;
  fields["project"] = project;
  return fields;
}

json run(const json& req) { return api::dispatch(request::decode(req)); }

// A card of a title and a short text block, as the page makes them.
json new_card(const std::string& project, int n) {
  return request_on(project, "newcard",
                    {{"board", "b1"},
                     {"title", "Scene " + std::to_string(n)},
                     {"blocks", json::array({{{"kind", "text"}, {"text", "Who is there, and what do they want?"}}})},
                     {"width", 4}});
}

double mean_ms(const std::vector<double>& seconds) {
  double sum = 0;
  for (double s : seconds) sum += s;
  return sum / static_cast<double>(seconds.size()) * 1000;
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  std::string folder = (std::filesystem::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path root(folder);
  const std::string project = (root / "book").string();

  run(request_on(project, "newboard", {{"name", "Plot"}}));
  for (int i = 0; i < kCards; ++i) run(new_card(project, i));

  std::vector<double> placed;
  for (int i = 0; i < kTimed; ++i) {
    const json req = new_card(project, kCards + i);
    const auto t0 = Clock::now();
    run(req);
    placed.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }

  // Each move drops a card from further down onto a card of the first rows, pushing a column
  // of cards down one row.
  std::vector<double> moved;
  std::size_t pushed = 0;
  for (int i = 0; i < kTimed; ++i) {
    const json req = request_on(project, "movecard",
                                {{"board", "b1"},
                                 {"card", "c" + std::to_string(kCards + kTimed - i)},
                                 {"col", i % 4},
                                 {"row", i % 8},
                                 {"width", 4},
                                 {"dir", "down"}});
    const auto t0 = Clock::now();
    const json reply = run(req);
    moved.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    pushed += reply["moved"]["pushed"].size();
  }

  // The floor: the same file read and durably rewritten.
  const std::filesystem::path file = std::filesystem::path(project) / "boards.json";
  std::vector<double> floor;
  for (int i = 0; i < kTimed; ++i) {
    const auto t0 = Clock::now();
    const std::string bytes = util::read_file(file);
    util::write_durably(file, bytes);
    floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const std::uintmax_t size = std::filesystem::file_size(file);
  std::filesystem::remove_all(root);

  const double floor_ms = mean_ms(floor);
  std::printf("boards: %d cards on a 4-wide board, %ju-byte boards.json, mean of %d requests\n", kCards + kTimed, size,
              kTimed);
  std::printf("  floor (read and durably rewrite boards.json) %8.2f ms\n", floor_ms);
  std::printf("  newcard, placed at the first free cell       %8.2f ms   ratio %.2f\n", mean_ms(placed),
              mean_ms(placed) / floor_ms);
  std::printf("  movecard, pushing (%zu cards pushed)        %8.2f ms   ratio %.2f\n", pushed, mean_ms(moved),
              mean_ms(moved) / floor_ms);
  std::printf("  target: ratio 1.5 or less (files flushed in %s)\n", std::filesystem::temp_directory_path().c_str());
  return 0;
}
