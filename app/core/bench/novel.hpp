#pragma once
// Jane Austen's Emma (Debian's r-cran-janeaustenr, written out by Rscript) as a tab's canonical text: one
// paragraph per line with wrapped lines joined, volumes and chapters as headings, cut after a number of words.
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "peer_run.hpp"

namespace kestle::bench {

// `words` receives the number of words kept.
inline std::string emma_text(const std::filesystem::path& folder, std::size_t max_words, std::size_t& words) {
  const std::filesystem::path text = folder / "emma.txt";
  run("Rscript -e 'library(janeaustenr); writeLines(emma, \"" + text.string() + "\")'");
  const std::string novel = util::read_file(text);
  std::string out;
  std::string para;
  words = 0;
  auto flush = [&] {
    if (para.empty() || words >= max_words) return;
    words += util::split_whitespace(para).size();
    out += para;
    out += '\n';
    para.clear();
  };
  util::Lines lines{novel};
  while (const auto line = util::next_line(lines)) {
    if (line->empty()) {
      flush();
    } else if (line->starts_with("VOLUME ") || line->starts_with("CHAPTER ")) {
      flush();
      para = (line->starts_with("VOLUME ") ? "# " : "## ") + std::string(*line);
      flush();
    } else {
      if (!para.empty()) para += ' ';
      para += *line;
    }
  }
  flush();
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace kestle::bench
