// Exporting a novel as HTML and as EPUB: the first 150,000 words of Jane Austen's Emma (from
// Debian's r-cran-janeaustenr, written out by Rscript), volumes and chapters as headings. Prints the
// best of five runs of each export, the best of three `pandoc -t epub` runs on the same text as
// Markdown, and the ratios. Target: each export at least 5x faster than pandoc.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/heap.hpp"
#include "base/util.hpp"
#include "export/html.hpp"
#include "model/checkpoint.hpp"
#include "novel.hpp"
#include "peer_run.hpp"

namespace {

namespace fs = std::filesystem;
using kestle::bench::best_seconds;
using kestle::bench::run;

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  std::string pattern = (fs::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  std::size_t words = 0;
  const std::string text = kestle::bench::emma_text(folder, 150000, words);

  // Markdown wants a blank line between paragraphs.
  kestle::util::write_file(folder / "emma.md", kestle::util::str_replace(text, "\n", "\n\n"));
  const fs::path project = folder / "project";
  const std::vector<kestle::checkpoint::TabToSave> tabs = {{"Emma", "prose", text}};
  kestle::checkpoint::SaveOptions options;
  options.manuscripts = std::vector<std::string>{"Emma"};
  const kestle::checkpoint::SavedState state = kestle::checkpoint::save(project, tabs, options);
  const auto [meta, settings] = kestle::html::export_settings(state.manifest, state.manifest.tabs.front(), text);

  std::uint64_t html_bytes = 0;
  std::uint64_t epub_bytes = 0;
  const double html = best_seconds(
      5, [&] { html_bytes = kestle::html::export_html(project, text, meta, settings, folder / "emma.html").bytes; });
  const double epub = best_seconds(
      5, [&] { epub_bytes = kestle::html::export_epub(project, text, meta, settings, folder / "emma.epub").bytes; });
  const double pandoc = best_seconds(3, [&] {
    run("pandoc -f markdown -t epub -o '" + (folder / "pandoc.epub").string() + "' '" + (folder / "emma.md").string() +
        "'");
  });
  std::printf("Emma: %zu words, HTML %.1f MB, EPUB %.1f MB\n", words, static_cast<double>(html_bytes) / 1e6,
              static_cast<double>(epub_bytes) / 1e6);
  std::printf("export_html best of 5     %8.3f s\n", html);
  std::printf("export_epub best of 5     %8.3f s\n", epub);
  std::printf("pandoc -t epub best of 3  %8.3f s\n", pandoc);
  std::printf("HTML is %.1fx and EPUB %.1fx faster than pandoc (target at least 5x each)\n", pandoc / html,
              pandoc / epub);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
