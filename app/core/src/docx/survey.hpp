#pragma once
// The survey of a pile of DOCX drafts: every file read, the part of each that is its manuscript
// chosen, and the files grouped into works by how many five-word runs their manuscripts share. It
// works on no project and writes nothing; the author reviews what it proposes before anything is
// imported.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/util.hpp"
#include "docx/docx_finish.hpp"

namespace kestle::survey {

// Words of a text: the pieces between runs of Unicode white space. The very count the project
// summaries give, so an imported draft and its project agree on its length.
using util::count_words;

// A manuscript's fingerprint: the hashes of its five-word runs.
using Shingles = std::unordered_set<std::uint64_t>;

struct SurveyTab {
  std::string name;  // the part's display name, "(main)" for the untitled body
  std::string kind;  // the part's kind text
  std::uint64_t words = 0;
  bool carried = false;  // recurs, outside the manuscript, across the drafts of a work
};

struct SurveyFile {
  std::string file;  // the last component of the path as text; empty when there is none
  std::vector<SurveyTab> tabs;
  std::optional<std::string> manuscript;  // none when every part is empty
  bool manuscript_is_prose = false;
  std::uint64_t words = 0;
  std::uint64_t images = 0;
  std::uint64_t comments = 0;
  std::uint64_t modified_ms = 0;  // 0 when unknown or before 1970
  Shingles shingles;              // compared, never reported
};

struct SurveyWork {
  std::string title;
  std::vector<SurveyFile> files;  // in the proposed order: shortest first
  std::string because;
};

struct SurveyPair {
  std::string a;
  std::string b;
  float jaccard = 0;
  float containment = 0;
};

struct SurveyReport {
  std::vector<SurveyWork> works;                            // by number of files, most first
  std::vector<SurveyPair> pairs;                            // in the order compared
  std::vector<SurveyFile> singles;                          // by words, most first
  std::vector<std::pair<std::string, std::string>> failed;  // path as given, reader's message
};

// A part's name as the author sees it: its title, or "(main)" for the untitled body.
std::string display_name(const docx::DocxPart& part);

// The last component of a path as text (U+FFFD for what cannot be read), trailing separators
// ignored; empty when there is none ("/", "a/..").
std::string file_name(std::string_view path);

// Reads every path in order and groups what was read. Never fails as a whole: a file the DOCX
// reader refuses goes to `failed` with the reader's text.
SurveyReport survey(std::span<const std::string> paths);

// {"failed", "pairs", "singles", "works"} in the reply's forms; the caller adds its own members.
nlohmann::json report_to_json(const SurveyReport& report);

// Exactly ".docx" in lower case, and a file name that is not a word processor's lock file ("~$");
// a name that is not Unicode text passes the second test.
bool has_docx_extension(const std::filesystem::path& path);

// The entries of the folder (not recursed, files and folders alike) that pass has_docx_extension, as
// text, in listing order; entries that cannot be read are passed over. A folder that cannot be listed
// throws the system's error.
std::vector<std::string> list_docx_in_dir(const std::filesystem::path& dir);

// Every trailing ".docx" removed, exact lower case: "a.docx.docx" gives "a".
std::string trim_docx_suffix(std::string_view name);

// The distinct 64-bit FNV-1a hashes of every run of five words (ASCII capitals lowered, a blank after
// each word); empty below five words.
Shingles shingles_of(std::string_view text);

// |A ∩ B| / (|A| + |B| − |A ∩ B|) in 32-bit floats; 0 when either set (or the denominator) is empty.
float jaccard(const Shingles& a, const Shingles& b);
// |A ∩ B| / min(|A|, |B|) in 32-bit floats; 0 when the smaller set is empty.
float containment(const Shingles& a, const Shingles& b);
// Whether two manuscripts are drafts of one work: by jaccard alone, or, when one set is at least twice
// the other, also by how much of the smaller one the larger contains.
bool joins(std::size_t size_a, std::size_t size_b, float jaccard, float containment);

// The root of the entry's tree in a union-find forest; every entry on the way is pointed at it.
std::size_t find_root(std::vector<std::size_t>& parents, std::size_t index);

// The title of a work from its files in proposed order: the most frequent real manuscript name,
// else the common prefix of the file names when it ends on a word boundary, else the longest
// draft's file name stripped of version marks.
std::string work_title(std::span<const SurveyFile> files);

// "{n} files share text — weakest link {p}% between consecutive drafts. …", the percentage rounded
// half to even.
std::string because_text(std::size_t files, float weakest);

}  // namespace kestle::survey
