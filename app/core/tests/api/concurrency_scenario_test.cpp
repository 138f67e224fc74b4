// Requests that change one project at the same time, as the page sends automatic saves beside
// renames: every change that was acknowledged is found afterwards.
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

// Eight threads of twenty-five requests each make 200 indexed requests per run.
constexpr int kThreads = 8;
constexpr int kPerThread = 25;

class Concurrent : public SavedStates {
 protected:
  // Runs `request(i)` for i in 0..kThreads*kPerThread-1 on kThreads threads at once; the indexes
  // whose request was acknowledged.
  template <class Make>
  std::vector<int> in_parallel(Make&& request) {
    // Each thread writes only its own list, so no lock is needed. The lists are joined after every
    // thread has finished.
    std::vector<std::vector<int>> acknowledged(kThreads);
    // This is a spin barrier: each thread counts itself in, then yields until all eight have, so
    // the requests start together rather than one thread after another.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        for (int k = 0; k < kPerThread; ++k) {
          // Indexes do not overlap between threads: for example, thread 3, request 4 gets index
          // 79.
          const int i = t * kPerThread + k;
          // Only requests that run_request reports as ok are recorded, and these are the changes
          // the test expects to find afterwards.
          if (main::run_request(request(i)).ok()) acknowledged[t].push_back(i);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    std::vector<int> all;
    for (const auto& list : acknowledged) all.insert(all.end(), list.begin(), list.end());
    return all;
  }

  // Saves one state with a single tab "Book" holding "Words." and returns its id.
  std::string first_state() {
    return checkpoint(json::array({tab("Book", {para("Words.")})}), std::nullopt, "start")["id"];
  }
};

TEST_F(Concurrent, EveryAcknowledgedDraftNameIsKept) {
  const std::string id = first_state();
  ok(on_project("settabrole", {{"tab", "Book"}, {"role", "manuscript"}}));
  // The cuts start from the last row of the log after the role change, and that state has "Book"
  // as a manuscript.
  const std::string head = log().back()["id"];
  // All 200 cuts start from the same state and differ only in name, so each one has to become its
  // own log row.
  const std::vector<int> cut = in_parallel([&](int i) {
    return on_project("cutdraft", {{"id", head}, {"name", "Draft " + std::to_string(i)}, {"manuscript", "Book"}});
  });
  EXPECT_EQ(cut.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<std::string> names;
  for (const json& row : log()) {
    // Only rows whose "cut" is an object are drafts; other rows are skipped.
    if (row["cut"].is_object()) names.insert(row["cut"]["name"].get<std::string>());
  }
  for (int i : cut) EXPECT_TRUE(names.contains("Draft " + std::to_string(i))) << i;
  (void)id;
}

TEST_F(Concurrent, EveryAcknowledgedRenameOfADraftIsKept) {
  first_state();
  ok(on_project("settabrole", {{"tab", "Book"}, {"role", "manuscript"}}));
  const std::string head = log().back()["id"];
  std::vector<std::string> drafts;
  // The drafts are cut one at a time, so that only the renames below run in parallel. Each rename
  // targets a different draft.
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    drafts.push_back(
        ok(on_project("cutdraft", {{"id", head}, {"name", "Cut " + std::to_string(i)}, {"manuscript", "Book"}}))["id"]);
  }
  const std::vector<int> renamed = in_parallel([&](int i) {
    return on_project("renamecut", {{"id", drafts[i]}, {"name", "Renamed " + std::to_string(i)}});
  });
  EXPECT_EQ(renamed.size(), drafts.size());
  std::map<std::string, std::string> names;
  for (const json& row : log()) {
    // The map is keyed by state id, so each draft is found however the log orders its rows.
    if (row["cut"].is_object()) names[row["id"]] = row["cut"]["name"];
  }
  for (int i : renamed) EXPECT_EQ(names[drafts[i]], "Renamed " + std::to_string(i));
}

TEST_F(Concurrent, ARenameAndAnAuthorSentTogetherBothStay) {
  const std::string path = ok({{"cmd", "newproject"}, {"name", "Pairs"}})["path"];
  // 200 rounds in which a rename and an author change reach project.json at the same moment. If
  // either request writes over the other's field, the reread fails that round.
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Name " + std::to_string(i);
    const std::string author = "Author " + std::to_string(i);
    std::thread a([&] { ok({{"cmd", "renameproject"}, {"project", path}, {"name", name}}); });
    std::thread b([&] { ok({{"cmd", "setprojectauthor"}, {"project", path}, {"author", author}}); });
    a.join();
    b.join();
    const json meta = util::json::parse(util::read_file(std::filesystem::path(path) / "project.json"));
    ASSERT_EQ(meta["name"], name) << i;
    ASSERT_EQ(meta["author"], author) << i;
  }
}

}  // namespace
}  // namespace kestle::testing
