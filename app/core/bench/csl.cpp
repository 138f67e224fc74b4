// A 200-entry APA bibliography with one citation of each entry, rendered in-process and by citeproc-js
// through the comparison script (timed inside Node, start-up and style loading excluded; the script
// hands it the citations one at a time, each with those before it, as a text cites), best of five
// each. Target: at least 3x faster than citeproc-js. Run from the repository root (as `make bench`
// does); `scripts/setup --bench` installs the script's packages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/heap.hpp"
#include "base/util.hpp"
#include "model/inline_marks.hpp"
#include "sources/citations.hpp"
#include "sources/import.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 200;
constexpr int kRuns = 5;

// Articles, books and chapters by one to six authors, with shared family names and years so that
// disambiguation has work to do.
std::string library() {
  static const char* const families[] = {"Smith",    "Jones",  "Garcia", "Müller", "Nguyen", "Okafor", "Rossi",
                                         "Kowalski", "Tanaka", "Dubois", "Silva",  "Novak",  "Larsen"};
  static const char* const givens[] = {"Anne", "Bob", "Carla", "Dmitri", "Eve", "Farid", "Grace", "Hiro"};
  std::string bib;
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < kEntries; ++i) {
    std::string authors;
    const unsigned count = 1 + next(6);
    for (unsigned a = 0; a < count; ++a) {
      if (a > 0) authors += " and ";
      authors += std::string(families[next(13)]) + ", " + givens[next(8)];
    }
    const std::string key = "e" + std::to_string(i);
    const std::string year = std::to_string(1990 + next(30));
    const std::string title = "Study number " + std::to_string(i) + " of things and their {DNA}";
    switch (i % 3) {
      case 0:
        bib += "@article{" + key + ", author = {" + authors + "}, title = {" + title +
               "}, journaltitle = {Journal of " + families[next(13)] + " Studies}, volume = {" +
               std::to_string(1 + next(40)) + "}, number = {" + std::to_string(1 + next(4)) + "}, pages = {" +
               std::to_string(100 + i) + "--" + std::to_string(120 + i) + "}, year = {" + year + "}, doi = {10.1000/x" +
               std::to_string(i) + "}}\n";
        break;
      case 1:
        bib += "@book{" + key + ", author = {" + authors + "}, title = {" + title + "}, publisher = {Press " +
               std::to_string(next(5)) + "}, location = {London}, year = {" + year + "}}\n";
        break;
      default:
        bib += "@incollection{" + key + ", author = {" + authors + "}, title = {" + title +
               "}, booktitle = {Collected Papers}, editor = {Ed, Eve}, publisher = {P}, pages = {" +
               std::to_string(1 + i) + "--" + std::to_string(9 + i) + "}, year = {" + year + "}}\n";
    }
  }
  return bib;
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::string bib = library();
  const sources::ParseResult parsed = sources::parse_sources(bib);
  std::vector<inline_marks::InlineCitation> cites;
  for (const auto& [key, entry] : parsed.entries.items()) cites.push_back({key, std::nullopt});

  double ours = 1e9;
  std::size_t items = 0;
  sources::render_citations(parsed.entries, "apa", cites);  // the style is parsed once, on first use
  for (int run = 0; run < kRuns; ++run) {
    const auto t = Clock::now();
    const sources::RenderedCitations r = sources::render_citations(parsed.entries, "apa", cites);
    ours = std::min(ours, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    items = r.bibliography.size();
  }
  std::printf("in-process: %zu citations and %zu bibliography items, best of %d: %.2f ms\n", cites.size(), items, kRuns,
              ours);

  const std::filesystem::path script = "tools/csl-compare/compare.js";
  if (!std::filesystem::exists("tools/csl-compare/node_modules/citeproc")) {
    std::printf("citeproc-js: not installed (npm ci in tools/csl-compare), no comparison\n");
    return 1;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestle-bench-csl";
  std::filesystem::create_directories(dir);
  util::write_file(dir / "library.bib", bib);
  util::write_file(dir / "cites.txt", "");
  const std::string command = "KESTLE_CSL_RUNS=" + std::to_string(kRuns) + " node " + script.string() +
                              " build/bin/kestle-csl '" + (dir / "library.bib").string() + "' '" +
                              (dir / "cites.txt").string() + "' apa 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) output += buf;
  const int status = p ? ::pclose(p) : -1;
  std::filesystem::remove_all(dir);
  std::smatch m;
  static const std::regex took("apa: citeproc-js took ([0-9.]+) ms");
  if (status != 0 || !std::regex_search(output, m, took)) {
    std::printf("citeproc-js failed:\n%s", output.c_str());
    return 1;
  }
  const double theirs = std::stod(m[1]);
  std::printf("citeproc-js: best of %d: %.2f ms\n", kRuns, theirs);
  std::printf("ratio citeproc-js/ours: %.1fx (target at least 3x)\n", theirs / ours);
  return 0;
}
