// The "log" command of a 40-tab project with 1,000 saved states (a reply of about 5.5 MB), as the
// page gets it from the development server, and in this process (the command and its reply text).
// Its floor, measured in the same run on the same files: reading the 1,000 manifests from the
// store and parsing them with Python's json module (target: the served command within 2x of that).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "base/heap.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "devserver_run.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "peer_run.hpp"
#include "protocol/request.hpp"

namespace {

using namespace kestle;
namespace fs = std::filesystem;

constexpr int kTabs = 40;
constexpr int kStates = 1000;
constexpr int kRuns = 9;
constexpr double kTarget = 2.0;

void write_plain(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A first state of 40 manuscript tabs saved as the page saves, then states that each change one
// tab's text, written straight into the store and the history: every 100th is a draft, half of
// them named in "labels.json".
void make_history(const fs::path& project) {
  std::mt19937_64 rng(11);
  std::vector<checkpoint::TabToSave> tabs;
  std::vector<std::string> manuscripts;
  for (int t = 0; t < kTabs; ++t) {
    const std::string name = "Chapter " + std::to_string(t + 1);
    tabs.push_back({name, "doc", "# " + name + "\nThe first words of " + name + "."});
    manuscripts.push_back(name);
  }
  std::string head = checkpoint::save(project, tabs, {.manuscripts = manuscripts, .note = "start"}).id;

  const store::Store store{project};
  checkpoint::Manifest m = checkpoint::load(project, head).manifest;
  std::string labels = "{";
  for (int i = 1; i < kStates; ++i) {
    m.parent = head;
    m.note = "edit " + std::to_string(i);
    m.local_time_ms += 1000 + rng() % 60000;
    m.tabs[rng() % kTabs].chunk = util::sha256_hex("text " + std::to_string(i));
    m.cut.reset();
    if (i % 100 == 0) {
      m.cut = checkpoint::Cut{.manuscript = m.tabs[0].name, .manuscript_hash = m.tabs[0].chunk, .name = "Draft"};
    }
    const std::string bytes = checkpoint::manifest_json(m);
    head = util::sha256_hex(bytes);
    write_plain(store::object_path(store, head), bytes);
    write_plain(checkpoint::checkpoint_copy_path(project, head), bytes);
    if (i % 200 == 0)
      labels += std::string(labels.size() > 1 ? "," : "") + "\"" + head + "\":\"Draft " + std::to_string(i) + "\"";
  }
  write_plain(project / "labels.json", labels + "}");
}

// The command in this process: decoded request in, reply text out.
std::string log_reply(const fs::path& project) {
  request::Log r;
  r.project = project.string();
  return util::json::dump(api::dispatch(std::move(r)));
}

// Python reading and parsing every manifest the history names, from the store; the median of
// `runs`, timed inside the interpreter so that its start is not counted.
double python_floor(const fs::path& project, int runs) {
  const fs::path script = project.parent_path() / "floor.py";
  const fs::path result = project.parent_path() / "floor.txt";
  write_plain(script,
              "import json, os, sys, time\n"
              "p = sys.argv[1]\n"
              "times = []\n"
              "for _ in range(int(sys.argv[2])):\n"
              "    t = time.perf_counter()\n"
              "    states = []\n"
              "    for f in os.listdir(os.path.join(p, 'checkpoints')):\n"
              "        if f.endswith('.json'):\n"
              "            i = f[:-5]\n"
              "            with open(os.path.join(p, 'objects', i[:2], i[2:]), 'rb') as o:\n"
              "                states.append(json.loads(o.read()))\n"
              "    times.append(time.perf_counter() - t)\n"
              "    assert len(states) == " +
                  std::to_string(kStates) +
                  "\n"
                  "open(sys.argv[3], 'w').write(repr(sorted(times)[len(times) // 2]))\n");
  bench::run("python3 " + script.string() + " " + project.string() + " " + std::to_string(runs) + " " +
             result.string());
  return std::stod(util::read_file(result));
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const fs::path root = bench::temp_folder();
  const fs::path project = root / "project";
  make_history(project);

  std::size_t reply_bytes = 0;
  const double local = bench::median_seconds(kRuns, [&] { reply_bytes = log_reply(project).size(); });
  double served = 0;
  {
    const bench::Devserver server(root / "ui");
    const std::string body = R"({"project":)" + util::json::dump(project.string()) + "}";
    served = bench::median_seconds(kRuns, [&] { server.post("log", body); });
  }
  const double floor = python_floor(project, kRuns);
  fs::remove_all(root);

  std::printf(
      "log %d states (%d tabs each, %.1f MB reply, median of %d): %.1f ms  floor %.1f ms (python json)  ratio "
      "%.1fx  (target <= %.0fx)\n",
      kStates, kTabs, static_cast<double>(reply_bytes) / 1e6, kRuns, served * 1000, floor * 1000, served / floor,
      kTarget);
  std::printf("  the same command in this process, without the server: %.1f ms  ratio %.1fx\n", local * 1000,
              local / floor);
  return 0;
}
