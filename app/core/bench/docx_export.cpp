// Writing a novel-length DOCX: Jane Austen's Emma (about 160,000 words, from Debian's r-cran-janeaustenr,
// written out by Rscript), exported from its canonical text with the default settings, against
// `pandoc -f markdown -t docx` on the same text as Markdown. Prints the best of five exports, the best of
// three pandoc runs and the ratio. Target: at least 5x faster than pandoc.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/heap.hpp"
#include "base/util.hpp"
#include "export/docx_export.hpp"
#include "peer_run.hpp"

namespace {

namespace fs = std::filesystem;
using kestle::bench::best_seconds;
using kestle::bench::run;

// The novel's paragraphs (lines joined until a blank line), volume and chapter lines as headings; once
// as canonical text (one paragraph a line) and once as Markdown (a blank line between paragraphs).
std::pair<std::string, std::string> make_novel(const fs::path& folder) {
  const fs::path text = folder / "emma.txt";
  run("Rscript -e 'library(janeaustenr); writeLines(emma, \"" + text.string() + "\")'");
  std::string canonical, markdown, paragraph;
  auto flush = [&] {
    if (paragraph.empty()) return;
    if (paragraph.starts_with("VOLUME ")) {
      paragraph.insert(0, "# ");
    } else if (paragraph.starts_with("CHAPTER ")) {
      paragraph.insert(0, "## ");
    }
    canonical += (canonical.empty() ? "" : "\n") + paragraph;
    markdown += paragraph + "\n\n";
    paragraph.clear();
  };
  const std::string novel = kestle::util::read_file(text);
  kestle::util::Lines lines{novel};
  while (const auto line = kestle::util::next_line(lines)) {
    if (line->empty()) {
      flush();
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + std::string(*line);
    }
  }
  flush();
  kestle::util::write_file(folder / "emma.md", markdown);
  return {canonical, markdown};
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  std::string pattern = (fs::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  const auto [text, markdown] = make_novel(folder);
  const auto settings = kestle::presentation::docx_defaults(std::string("Emma"), std::nullopt);
  std::uint64_t paragraphs = 0;
  const double ours = best_seconds(
      5, [&] { paragraphs = kestle::docx_out::export_docx(folder, text, settings, folder / "ours.docx").paragraphs; });
  const double pandoc = best_seconds(3, [&] {
    run("pandoc -f markdown -t docx -o '" + (folder / "pandoc.docx").string() + "' '" + (folder / "emma.md").string() +
        "'");
  });
  std::printf("novel: %zu words, %llu paragraphs\n", kestle::util::split_whitespace(text).size(),
              static_cast<unsigned long long>(paragraphs));
  std::printf("export_docx: %.3f s, pandoc -t docx: %.3f s, ratio %.1fx (target at least 5x)\n", ours, pandoc,
              pandoc / ours);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
