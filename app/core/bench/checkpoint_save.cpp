// Saving a 40-tab, 200,000-word project in which one tab changed, against the floor of that
// save: hashing the changed tab's bytes and the manifest, and writing both durably.
//
// "one tab edited" edits a paragraph that carries no look; "edited under a look" edits the
// paragraph a look is anchored to, so the look has to be followed through the paragraph differ.
//
// Then the requests as the page sends them: the JSON text of a "checkpoint" of every tab with one
// tab changed, and of a "saveworking" of the whole project, read, decoded, run and answered as the
// development server does. Each is set beside its floor, measured in the same run on the same
// bytes: for the checkpoint, SHA-256 and a durable write of the changed tab and of the manifest;
// for the working copy, writing and flushing a file of its size (target: both within 2x).
//
// Last the "checkpoint" command after 10, 100, 1,000 and 10,000 earlier states: its cost must not
// grow with the history (target: the last within 1.5x of the first). The first save of a process
// reads each earlier manifest once ("first"); later saves read only what is new ("then", the median).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include "api/api.hpp"
#include "api/main.hpp"
#include "base/heap.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "protocol/request.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

constexpr int kTabs = 40;
constexpr int kWordsPerTab = 5000;
constexpr int kWordsPerParagraph = 100;
constexpr int kRuns = 15;

// Prose-like paragraphs from a fixed seed: made-up words, sentences, a heading per tab.
std::vector<std::string> make_paragraphs(std::mt19937_64& rng, int tab) {
  static const std::vector<std::string> syllables{"ka",  "lor", "en", "mi", "sta", "ve",   "un", "dre", "ho", "qui",
                                                  "bel", "to",  "ar", "ne", "si",  "gram", "pe", "wy",  "os", "ter"};
  std::vector<std::string> out{"# Chapter " + std::to_string(tab + 1)};
  for (int p = 0; p < kWordsPerTab / kWordsPerParagraph; ++p) {
    // Dialogue between curly quotes and the odd dash or apostrophe, as prose has them.
    std::string para;
    bool quoted = false;
    for (int w = 0; w < kWordsPerParagraph; ++w) {
      if (w % 12 == 0 && rng() % 3 == 0) {
        para += "\u201c";
        quoted = true;
      }
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < n; ++i) para += syllables[rng() % syllables.size()];
      if (rng() % 40 == 0) para += "\u2019s";
      if ((w + 1) % 12 == 0 || w + 1 == kWordsPerParagraph) {
        para += quoted ? ".\u201d " : ". ";
        quoted = false;
      } else {
        para += rng() % 50 == 0 ? " \u2014 " : " ";
      }
    }
    para.pop_back();
    out.push_back(std::move(para));
  }
  return out;
}

std::string join(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (const auto& p : paragraphs) {
    if (!text.empty()) text += "\n";
    text += p;
  }
  return text;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2] * 1000;
}

struct Project {
  std::filesystem::path dir;
  std::vector<std::vector<std::string>> paragraphs;
  std::vector<checkpoint::TabToSave> tabs;
  std::string head;
};

// A first state with every tab a manuscript and a look on a paragraph of every tab.
Project make_project(const std::filesystem::path& dir) {
  Project p{dir, {}, {}, {}};
  std::mt19937_64 rng(7);
  presentation::Presentation looks;
  std::vector<std::string> manuscripts;
  for (int t = 0; t < kTabs; ++t) {
    p.paragraphs.push_back(make_paragraphs(rng, t));
    const std::string name = "Chapter " + std::to_string(t + 1);
    p.tabs.push_back({name, "doc", join(p.paragraphs.back())});
    manuscripts.push_back(name);
    const auto addresses = canonical::paragraph_hashes(p.tabs.back().text);
    looks[name].entries.push_back({*addresses[1], 1, {.align = presentation::Align::Center}});
  }
  p.head = checkpoint::save(p.dir, p.tabs, {.manuscripts = manuscripts, .note = "start", .presentation = looks}).id;
  return p;
}

// Saves after editing one paragraph of one tab; returns the seconds taken by the save alone.
double edit_and_save(Project& p, int run, std::size_t paragraph) {
  const std::size_t tab = static_cast<std::size_t>(run) % kTabs;
  p.paragraphs[tab][paragraph] += " edited" + std::to_string(run);
  p.tabs[tab].text = join(p.paragraphs[tab]);
  const auto t0 = Clock::now();
  p.head = checkpoint::save(p.dir, p.tabs, {.parent = p.head, .note = "edit"}).id;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void write_plain(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Adds `count` states after the head, each the head's tabs under a new note, written straight
// into the store and the history without flushing: only their number matters here.
void add_history(Project& p, int count) {
  const store::Store store{p.dir};
  checkpoint::Manifest m = checkpoint::load(p.dir, p.head).manifest;
  for (int i = 0; i < count; ++i) {
    m.parent = p.head;
    m.note = "earlier " + std::to_string(i);
    m.local_time_ms += 1;
    const std::string bytes = checkpoint::manifest_json(m);
    p.head = util::sha256_hex(bytes);
    write_plain(store::object_path(store, p.head), bytes);
    write_plain(checkpoint::checkpoint_copy_path(p.dir, p.head), bytes);
  }
}

// One "checkpoint" command after editing one paragraph of one tab; the seconds it took.
double checkpoint_command(Project& p, int run) {
  const std::size_t tab = static_cast<std::size_t>(run) % kTabs;
  p.paragraphs[tab][10] += " again" + std::to_string(run);
  request::Checkpoint r;
  r.project = p.dir.string();
  r.parent = p.head;
  r.note = "edit";
  for (std::size_t t = 0; t < p.paragraphs.size(); ++t) {
    std::vector<canonical::ParaInput> paragraphs;
    for (const std::string& para : p.paragraphs[t]) paragraphs.push_back({0, std::nullopt, para});
    r.tabs.push_back({p.tabs[t].name, p.tabs[t].kind, std::move(paragraphs)});
  }
  const auto t0 = Clock::now();
  const nlohmann::json row = api::dispatch(std::move(r));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  p.head = row.at("id").get<std::string>();
  return seconds;
}

// The tabs as the page sends them: name, kind and the paragraph records of each.
nlohmann::json page_tabs(const Project& p) {
  nlohmann::json tabs = nlohmann::json::array();
  for (std::size_t t = 0; t < p.paragraphs.size(); ++t) {
    nlohmann::json paras = nlohmann::json::array();
    for (std::size_t i = 0; i < p.paragraphs[t].size(); ++i) {
      const bool heading = i == 0;
      paras.push_back({{"level", heading ? 1 : 0},
                       {"item", nullptr},
                       {"text", heading ? p.paragraphs[t][i].substr(2) : p.paragraphs[t][i]}});
    }
    tabs.push_back({{"name", p.tabs[t].name}, {"kind", p.tabs[t].kind}, {"paragraphs", std::move(paras)}});
  }
  return tabs;
}

// The request's road through the development server: text in, reply text out.
std::string run_text(const std::string& command, const std::string& body) {
  std::optional<request::Request> decoded = request::decode_text(command, body);
  if (!decoded) {
    std::fprintf(stderr, "%s did not decode from its text\n", command.c_str());
    std::exit(1);
  }
  main::Outcome out = main::run_decoded(std::move(*decoded), api::ReplyUse::sent);
  if (!out.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), out.error.c_str());
    std::exit(1);
  }
  return util::json::dump(*out.reply);
}

// Writes and flushes a new file with plain calls.
void write_and_flush(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::perror("floor write");
    std::exit(1);
  }
  ::close(fd);
}

// Writes out what the floor and the reads around it left unwritten (the file system's own records of
// the floor's files, times of last reading), so that the next request does not pay for them.
void settle(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::syncfs(fd) != 0) {
    std::perror("settle");
    std::exit(1);
  }
  ::close(fd);
}

struct Paired {
  std::vector<double> work;
  std::vector<double> floor;
};

void print_paired(const char* what, const Paired& p, double target) {
  const double work = median_ms(p.work);
  const double floor = median_ms(p.floor);
  std::printf("%s: %.2f ms  floor %.2f ms  ratio %.1fx  (target <= %.0fx)\n", what, work, floor, work / floor, target);
}

// The request texts of `kRuns` runs, each with one paragraph of one tab edited: made before any
// is run, so that the garbage of making them (a tree of thousands of small values) is not left for
// the requests' allocations to sort out, which the programs' requests never meet.
struct PageRun {
  std::size_t tab = 0;
  std::string tabs;  // the "tabs" member's value
  std::string text;  // the edited tab's text
};

std::vector<PageRun> page_runs(Project& p, int paragraph, const std::string& word) {
  std::vector<PageRun> runs;
  for (int run = 0; run < kRuns; ++run) {
    const std::size_t tab = static_cast<std::size_t>(run) % kTabs;
    p.paragraphs[tab][static_cast<std::size_t>(paragraph)] += " " + word + std::to_string(run);
    p.tabs[tab].text = join(p.paragraphs[tab]);
    runs.push_back({tab, page_tabs(p).dump(), p.tabs[tab].text});
  }
  return runs;
}

// What a request left for later (the blocks a replaced file frees, let go on another thread once
// the request's own writes are durable) is written out before its floor is measured, so that the
// floor does not pay for it.
void settle_after_request(const std::filesystem::path& folder) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  settle(folder);
}

// "checkpoint" of every tab, one paragraph of one tab edited, the open tab's looks stated; each
// run is followed by its floor: the changed tab and the new manifest hashed and written durably.
Paired page_checkpoints(Project& p, const std::filesystem::path& scratch) {
  Paired out;
  const std::vector<PageRun> runs = page_runs(p, 20, "page");
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const PageRun& r = runs[run];
    const std::string stated =
        R"([{"tab":)" + nlohmann::json(p.tabs[r.tab].name).dump() + R"(,"paragraphs":[{"para":1,"align":"center"}]}])";
    const std::string body = R"({"project":)" + nlohmann::json(p.dir.string()).dump() + R"(,"tabs":)" + r.tabs +
                             R"(,"parent":")" + p.head + R"(","note":"edit","presentation":)" + stated + "}";
    auto t0 = Clock::now();
    const std::string reply = run_text("checkpoint", body);
    out.work.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    p.head = nlohmann::json::parse(reply).at("id").get<std::string>();
    settle_after_request(scratch);

    const std::string manifest = store::get(store::Store{p.dir}, p.head);
    t0 = Clock::now();
    const std::string a = util::sha256_hex(r.text);
    util::write_durably(scratch / (a + std::to_string(run)), r.text);
    const std::string b = util::sha256_hex(manifest);
    util::write_durably(scratch / (b + std::to_string(run)), manifest);
    out.floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    settle(scratch);
  }
  return out;
}

// "saveworking" of every tab; each run is followed by its floor: a file of the stored copy's size
// written and flushed.
Paired page_working_copies(Project& p, const std::filesystem::path& scratch, std::size_t& stored) {
  Paired out;
  const std::vector<PageRun> runs = page_runs(p, 30, "typed");
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::string body = R"({"project":)" + nlohmann::json(p.dir.string()).dump() + R"(,"copy":{"head":")" +
                             p.head + R"(","saved_ms":)" + std::to_string(1700000000000 + run) + R"(,"tabs":)" +
                             runs[run].tabs + "}}";
    auto t0 = Clock::now();
    run_text("saveworking", body);
    out.work.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    settle_after_request(scratch);

    const std::string copy = util::read_file(p.dir / "working.json");
    stored = copy.size();
    t0 = Clock::now();
    write_and_flush(scratch / ("working" + std::to_string(run)), copy);
    out.floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    settle(scratch);
  }
  return out;
}

// A fresh temporary folder; the benchmark stops when none can be made.
std::filesystem::path temp_folder() {
  std::string folder = (std::filesystem::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return folder;
}

void saves() {
  const std::filesystem::path root = temp_folder();
  Project project = make_project(root / "project");
  std::size_t bytes = 0;
  for (const auto& t : project.tabs) bytes += t.text.size();

  std::vector<double> plain;
  std::vector<double> followed;
  for (int run = 0; run < kRuns; ++run) plain.push_back(edit_and_save(project, run, 10));
  for (int run = kRuns; run < 2 * kRuns; ++run) followed.push_back(edit_and_save(project, run, 1));

  // The floor: the changed tab's bytes and the manifest, each hashed and written durably.
  const std::string manifest = checkpoint::manifest_json(checkpoint::load(project.dir, project.head).manifest);
  std::vector<double> floor;
  for (int run = 0; run < kRuns; ++run) {
    const std::string& text = project.tabs[static_cast<std::size_t>(run) % kTabs].text;
    const auto t0 = Clock::now();
    const std::string a = util::sha256_hex(text);
    util::write_durably(root / (a + std::to_string(run)), text);
    const std::string b = util::sha256_hex(manifest);
    util::write_durably(root / (b + std::to_string(run)), manifest);
    floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::filesystem::remove_all(root);

  const double floor_ms = median_ms(floor);
  std::printf("checkpoint save: %d tabs, %d words, %.1f MiB of text, %zu-byte manifest, median of %d runs\n", kTabs,
              kTabs * kWordsPerTab, static_cast<double>(bytes) / (1 << 20), manifest.size(), kRuns);
  std::printf("  floor (hash + durable write of one tab and the manifest) %8.2f ms\n", floor_ms);
  std::printf("  save, one tab edited                                     %8.2f ms   ratio %.1f\n", median_ms(plain),
              median_ms(plain) / floor_ms);
  std::printf("  save, one tab edited under a look                        %8.2f ms   ratio %.1f\n", median_ms(followed),
              median_ms(followed) / floor_ms);
  std::printf("  (files flushed in %s)\n", std::filesystem::temp_directory_path().c_str());
}

void page_requests() {
  const std::filesystem::path root = temp_folder();
  std::filesystem::create_directories(root / "floor");
  Project page = make_project(root / "project");
  const std::size_t request_bytes = nlohmann::json{{"tabs", page_tabs(page)}}.dump().size();
  const Paired checkpoints = page_checkpoints(page, root / "floor");
  std::size_t stored = 0;
  const Paired working = page_working_copies(page, root / "floor", stored);
  std::filesystem::remove_all(root);
  std::printf("requests as the page sends them: %zu bytes of tabs, median of %d runs\n", request_bytes, kRuns);
  print_paired("  checkpoint, one tab of 40 changed", checkpoints, 2);
  std::printf("  (working copy stored: %zu bytes)\n", stored);
  print_paired("  saveworking, whole project", working, 2);
}

void history() {
  std::printf("checkpoint command, one tab edited, by the number of earlier states:\n");
  double base = 0;
  for (int earlier : {10, 100, 1000, 10000}) {
    const std::filesystem::path root = temp_folder();
    Project p = make_project(root / "project");
    add_history(p, earlier - 1);
    const double first = checkpoint_command(p, 0);
    std::vector<double> then;
    for (int run = 1; run <= 7; ++run) then.push_back(checkpoint_command(p, run));
    std::filesystem::remove_all(root);
    const double ms = median_ms(then);
    if (base == 0) base = ms;
    std::printf("  %6d earlier: first %8.2f ms, then %8.2f ms   ratio to 10 earlier %.2f\n", earlier, first * 1000, ms,
                ms / base);
  }
}

}  // namespace

// With an argument ("saves", "page" or "history") only that part runs, for a profiler.
int main(int argc, char** argv) {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "saves") saves();
  if (only.empty() || only == "page") page_requests();
  if (only.empty() || only == "history") history();
  return 0;
}
