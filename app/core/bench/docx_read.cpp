// Reading a novel-length DOCX: Jane Austen's Emma (about 160,000 words, from Debian's r-cran-janeaustenr,
// written out by Rscript and made into a DOCX by pandoc). Prints the best of five docx::read times, the
// best of three `pandoc -f docx -t json` runs on the same file, and the ratio. Target: at least 10x
// faster than pandoc.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/heap.hpp"
#include "base/util.hpp"
#include "docx/docx.hpp"
#include "peer_run.hpp"

namespace {

namespace fs = std::filesystem;
using kestle::bench::best_seconds;
using kestle::bench::run;

// The novel as Markdown: volume and chapter lines become headings, the rest stays as written.
void make_novel(const fs::path& folder) {
  const fs::path text = folder / "emma.txt";
  run("Rscript -e 'library(janeaustenr); writeLines(emma, \"" + text.string() + "\")'");
  std::string markdown;
  const std::string novel = kestle::util::read_file(text);
  kestle::util::Lines lines{novel};
  while (const auto line = kestle::util::next_line(lines)) {
    if (line->starts_with("VOLUME ")) {
      markdown += "# ";
    } else if (line->starts_with("CHAPTER ")) {
      markdown += "## ";
    }
    markdown += *line;
    markdown += '\n';
  }
  kestle::util::write_file(folder / "emma.md", markdown);
  run("pandoc -f markdown -t docx -o '" + (folder / "emma.docx").string() + "' '" + (folder / "emma.md").string() +
      "'");
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  std::string pattern = (fs::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  make_novel(folder);
  const fs::path docx = folder / "emma.docx";

  std::size_t words = 0;
  std::size_t parts = 0;
  const double ours = best_seconds(5, [&] {
    const kestle::docx::DocxDocument d = kestle::docx::read(docx);
    parts = d.parts.size();
    words = 0;
    for (const auto& p : d.parts) words += kestle::util::split_whitespace(p.text).size();
  });
  const double pandoc = best_seconds(3, [&] { run("pandoc -f docx -t json -o /dev/null '" + docx.string() + "'"); });
  std::printf("Emma: %.1f MB docx, %zu parts, %zu words\n", static_cast<double>(fs::file_size(docx)) / 1e6, parts,
              words);
  std::printf("docx::read best of 5      %8.3f s\n", ours);
  std::printf("pandoc -f docx best of 3  %8.3f s\n", pandoc);
  std::printf("docx::read is %.1fx faster than pandoc (target at least 10x)\n", pandoc / ours);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
