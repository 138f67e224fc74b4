// Saves killed at random points lose nothing they acknowledged, and leave the store whole.
//
// A child process saves states in a loop through the "checkpoint" request, the road the page
// takes, and reports each state's id on a pipe once its save has returned. The parent kills it
// with SIGKILL at a random point, then checks that every reported state restores to exactly
// the texts it was saved with, that every file in the store holds the bytes it is named for, and
// that every state in the history loads. The next child goes on from the last reported state.
//
// A kill stops the process, not the machine: what it wrote stays in the page cache. So this proves
// the order of the writes and that every file goes into place whole by a rename; it cannot prove
// the flushes. Their order (every object durable before the record that names it) is fixed by
// store::Batch::write_record, through which a save writes its checkpoint copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/main.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kKills = 24;

// Plain lines of 150 made-up words: no line reads as markup, so the canonical text is the lines
// joined by "\n". Long lines keep the requests small in paragraphs and quick to save.
std::vector<std::string> lines_of(std::uint64_t seed, std::size_t count) {
  static const char* const words[] = {"amber",  "quiet", "harbour", "lantern", "morning", "salt",  "window",
                                      "letter", "field", "river",   "stone",   "winter",  "green", "ember"};
  std::mt19937_64 rng(seed);
  std::vector<std::string> out(count);
  for (std::string& line : out) {
    line = "Then";
    for (int w = 0; w < 150; ++w) line += std::string(" ") + words[rng() % std::size(words)];
    line += '.';
  }
  return out;
}

// The tabs of save number n: a long draft (chunked) with one line changed per save, a mid-sized
// tab that changes every third save, and a short one that changes every time.
std::map<std::string, std::vector<std::string>> tabs_of(int n) {
  std::vector<std::string> draft = lines_of(1, 90);
  draft[static_cast<std::size_t>(n * 37) % draft.size()] = "Revised in save " + std::to_string(n) + ".";
  return {{"Draft", std::move(draft)},
          {"Notes", lines_of(1000 + static_cast<std::uint64_t>(n / 3), 10)},
          {"Scrap", {"Save " + std::to_string(n) + "."}}};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

json checkpoint_request(const fs::path& project, int n, const std::string& parent) {
  json tabs = json::array();
  for (const auto& [name, lines] : tabs_of(n)) {
    json paragraphs = json::array();
    for (const std::string& line : lines) paragraphs.push_back({{"level", 0}, {"text", line}});
    tabs.push_back({{"name", name}, {"kind", "prose"}, {"paragraphs", std::move(paragraphs)}});
  }
  json req = {{"cmd", "checkpoint"},
              {"project", project.string()},
              {"tabs", std::move(tabs)},
              {"note", "save " + std::to_string(n)},
              {"presentation", json::array()}};
  if (!parent.empty()) req["parent"] = parent;
  return req;
}

// The child: saves n, n + 1, ... until killed, writing "n id" after each save has returned.
[[noreturn]] void save_until_killed(const fs::path& project, int n, std::string parent, int report) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (; std::chrono::steady_clock::now() < give_up; ++n) {
    main::Outcome out = main::run_request(checkpoint_request(project, n, parent));
    std::string line = out.ok() ? std::to_string(n) + " " + (*out.reply)["id"].get<std::string>() + "\n"
                                : "failed " + out.error.substr(0, 200) + "\n";
    // Shorter than PIPE_BUF, so the line arrives whole or not at all.
    if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !out.ok()) ::_exit(1);
    parent = (*out.reply)["id"].get<std::string>();
  }
  ::_exit(0);
}

// Reads from the pipe until `lines` whole lines have come, the writer has closed it, or ten
// seconds have passed; returns everything read.
std::string read_lines(int fd, std::size_t lines, std::string out = {}) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < lines &&
         std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got == 0) break;
    if (got > 0) out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// Every object and split list holds what its name says, and every saved state in the history
// loads; temporary files of killed writers may lie beside them. Store files never change once in
// place, so each is checked once: `seen` holds those checked after earlier kills.
void expect_store_whole(const fs::path& project, std::set<fs::path>& seen) {
  const store::Store st{project};
  for (const char* folder : {"objects", "split"}) {
    for (const auto& entry : fs::recursive_directory_iterator(project / folder)) {
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
      if (!seen.insert(entry.path()).second) continue;
      const std::string digest = entry.path().parent_path().filename().string() + entry.path().filename().string();
      EXPECT_NO_THROW(store::get(st, digest)) << folder << "/" << digest;
    }
  }
  for (const auto& entry : fs::directory_iterator(project / "checkpoints")) {
    if (entry.path().extension() != ".json" || !seen.insert(entry.path()).second) continue;
    EXPECT_NO_THROW(checkpoint::load(project, entry.path().stem().string())) << entry.path().filename();
  }
}

void expect_restores(const fs::path& project, int n, const std::string& id) {
  std::map<std::string, std::string> restored;
  for (checkpoint::TabText& t : checkpoint::tab_texts(project, id)) restored[t.name] = std::move(t.text);
  std::map<std::string, std::string> saved;
  for (const auto& [name, lines] : tabs_of(n)) saved[name] = joined(lines);
  EXPECT_TRUE(restored == saved) << "state " << id << " of save " << n << " does not restore as saved";
}

TEST(StoreCrash, KilledSavesLoseNothingAcknowledged) {
  testing::TempFolder temp;
  testing::ScopedEnv env{"KESTLE_HOME"};
  testing::ScopedEnv::set("KESTLE_HOME", (temp / "projects").string());
  const fs::path project = temp / "book";

  std::mt19937 rng(52);
  std::map<int, std::string> acknowledged;
  std::set<fs::path> seen;
  int next = 0;
  std::string parent;
  std::chrono::steady_clock::duration save_time = std::chrono::milliseconds(20);
  for (int kill = 0; kill < kKills; ++kill) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      save_until_killed(project, next, parent, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // A random point: after none or one save, somewhere within about the time of a save.
    const auto start = std::chrono::steady_clock::now();
    const std::size_t saves = rng() % 2;
    std::string reports = read_lines(pipe_fds[0], saves);
    if (saves > 0) save_time = (std::chrono::steady_clock::now() - start) / saves;
    std::this_thread::sleep_for(save_time * (rng() % 1000) / 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reports = read_lines(pipe_fds[0], SIZE_MAX, std::move(reports));
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own: " << reports;

    util::Lines lines{reports};
    while (auto line = util::next_line(lines)) {
      ASSERT_FALSE(line->starts_with("failed")) << *line;
      const std::size_t space = line->find(' ');
      const int n = std::stoi(std::string(line->substr(0, space)));
      const std::string id(line->substr(space + 1));
      expect_restores(project, n, id);
      acknowledged[n] = id;
      next = n + 1;
      parent = id;
    }
    if (fs::exists(project / "objects")) expect_store_whole(project, seen);
  }

  ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kKills / 3)) << "too few saves got through to test";
  for (const auto& [n, id] : acknowledged) expect_restores(project, n, id);
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(project / "checkpoints"))
    copies += entry.path().extension() == ".json";
  EXPECT_EQ(checkpoint::list(project).size(), copies) << "a state in the history does not load";
}

}  // namespace
}  // namespace kestle
