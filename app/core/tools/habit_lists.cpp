// Makes the habits analysis's reference lists from a body of fiction: "fiction.tsv.gz" (phrase,
// sentence-shape and sentence-opener counts with the word and sentence totals) and
// "english.tsv.gz" (each word's share of the running text). It links the core's own tokeniser,
// pronoun slots, sentence rule and shape patterns, so the keys are exactly those an analysis
// builds. The gzip headers carry the list's name and no time, so the same input always gives the
// same bytes.
//
//   habit_lists <paragraphs.txt> <output folder>
//
// The input holds one paragraph per line (plain text).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/util.hpp"
#include "writing/habits.hpp"

namespace {

using namespace kestle;

// Single words are written whatever their count; only multi-word phrases and openers must reach
// this.
constexpr std::uint32_t kKeepAtLeast = 3;  // multi-word phrases and openers rarer than this are left out

// Joins words[from, from+n) with single spaces; the caller keeps the range inside words.
std::string join(const std::vector<std::string_view>& words, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t k = from; k < from + n; ++k) out += (k > from ? " " : "") + std::string(words[k]);
  return out;
}

// Adding 16 to the window bits selects a gzip wrapper. The header's name and zero time are set
// before the first deflate call. Each deflate(Z_FINISH) call fills at most the 64 KiB buffer,
// which is appended, until Z_STREAM_END.
void write_gzip(const std::filesystem::path& path, const std::string& name, const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(name.c_str()));
  header.time = 0;
  header.os = 3;
  deflateSetHeader(&z, &header);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = deflate(&z, Z_FINISH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  deflateEnd(&z);
  util::write_file(path, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: habit_lists <paragraphs.txt> <output folder>\n");
    return 2;
  }
  std::vector<std::u32string> paragraphs;
  {
    const std::string text = util::read_file(argv[1]);
    util::Lines lines{text};
    while (auto line = util::next_line(lines)) paragraphs.push_back(habits::paragraph_chars(*line));
  }
  // The loops below walk tokens with one cursor, paragraph by paragraph, so they rely on tokens
  // coming grouped by ascending para.
  const std::vector<habits::HabitToken> tokens = habits::tokenise(paragraphs);

  // phrases holds pronoun-slotted n-grams of 1 to 5 words within one paragraph; words counts the
  // raw words.
  std::unordered_map<std::string, std::uint32_t> phrases;
  std::unordered_map<std::string, std::uint32_t> words;
  std::size_t at = 0;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    std::vector<std::string_view> slotted;
    for (; at < tokens.size() && tokens[at].para == p; ++at) {
      slotted.push_back(habits::pronoun_slot(tokens[at].word));
      ++words[tokens[at].word];
    }
    // A paragraph of 4 tokens gives 4+3+2+1 = 10 n-grams and none of length 5.
    for (std::size_t n = 1; n <= 5; ++n)
      for (std::size_t i = 0; i + n <= slotted.size(); ++i) ++phrases[join(slotted, i, n)];
  }

  std::uint64_t sentence_count = 0;
  std::unordered_map<std::string, std::uint32_t> openers;
  at = 0;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    std::vector<const habits::HabitToken*> mine;
    for (; at < tokens.size() && tokens[at].para == p; ++at) mine.push_back(&tokens[at]);
    // Each sentence takes the first three tokens lying wholly inside its span. A sentence with
    // fewer than three still counts toward sentence_count but adds no opener.
    for (const auto& [s, e] : habits::sentences(paragraphs[p])) {
      ++sentence_count;
      std::vector<std::string_view> first;
      for (const habits::HabitToken* t : mine) {
        if (t->from >= s && t->to <= e && first.size() < 3) first.push_back(habits::pronoun_slot(t->word));
      }
      if (first.size() == 3) ++openers[join(first, 0, 3)];
    }
  }

  std::string fiction =
      "#words\t" + std::to_string(tokens.size()) + "\n#sentences\t" + std::to_string(sentence_count) + "\n";
  for (const habits::Shape& shape : habits::shapes()) {
    fiction += "#shape:" + std::string(shape.id) + "\t" +
               std::to_string(habits::pattern_hits(shape.pattern, paragraphs).size()) + "\n";
  }
  // Copying into std::map sorts the keys, so the output order does not depend on hashing.
  const std::map<std::string, std::uint32_t> sorted_openers(openers.begin(), openers.end());
  for (const auto& [key, count] : sorted_openers) {
    if (count >= kKeepAtLeast) fiction += "#opener:" + key + "\t" + std::to_string(count) + "\n";
  }
  const std::map<std::string, std::uint32_t> sorted_phrases(phrases.begin(), phrases.end());
  for (const auto& [key, count] : sorted_phrases) {
    if (count >= kKeepAtLeast || key.find(' ') == std::string::npos)
      fiction += key + "\t" + std::to_string(count) + "\n";
  }

  std::vector<std::pair<std::string, std::uint32_t>> by_share(words.begin(), words.end());
  // Highest count first, with ties ordered by word, so equal input gives equal output.
  std::sort(by_share.begin(), by_share.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::string english =
      "# word shares of the six novels of Jane Austen (r-cran-janeaustenr, public domain texts); "
      "frequency per word, English\n";
  for (const auto& [word, count] : by_share) {
    char share[32];
    // A word seen 50 times in 10000 tokens is written as 5.000e-03.
    std::snprintf(share, sizeof share, "%.3e", static_cast<double>(count) / static_cast<double>(tokens.size()));
    english += word + "\t" + share + "\n";
  }

  const std::filesystem::path out = argv[2];
  write_gzip(out / "fiction.tsv.gz", "fiction.tsv", fiction);
  write_gzip(out / "english.tsv.gz", "english.tsv", english);
  // The phrase figure counts every distinct phrase, including those left out below kKeepAtLeast.
  std::printf("%zu words, %llu sentences, %zu phrase lines\n", tokens.size(),
              static_cast<unsigned long long>(sentence_count), sorted_phrases.size());
  return 0;
}
