/*
 * Groups DOCX files into works, meaning files that look like drafts of the same text. Each file is
 * read on its own: its parts are listed as tabs, one part is picked as the likely manuscript by
 * word count weighted by kind, and that text becomes a set of hashed five-word shingles. Every
 * pair of files is compared by Jaccard and containment, and pairs that pass `joins` are merged
 * with a union-find over file positions, so linking carries through (A with B and B with C puts
 * all three together). Groups of two or more files become works, ordered by length, with carried
 * tabs marked and a title and explanation added. Lone files become singles, and files that fail to
 * read are reported with their error.
 */
#include "docx/survey.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include "base/error.hpp"
#include "base/util_json.hpp"
#include "docx/docx.hpp"

namespace kestle::survey {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Two files join when their Jaccard reaches `kJoinJaccard`. They also join when one shingle set is
// at least `kLopsided` times the other and containment reaches `kJoinContainment`.
constexpr float kJoinJaccard = 0.12f;
constexpr float kJoinContainment = 0.45f;
constexpr float kLopsided = 2.0f;

std::uint64_t modified_ms(const std::string& path) {
  struct stat st {};
  // A failed stat, or a time before the epoch, gives 0. Seconds and nanoseconds are combined into
  // milliseconds.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// Prose counts most when choosing a manuscript, unsure parts count less, and every other kind
// counts least.
double weight(std::string_view kind) {
  if (kind == "prose") return 1.5;
  if (kind == "unsure") return 1.0;
  return 0.6;
}

SurveyFile read_file(const std::string& path) {
  const docx::DocxDocument document = docx::read(fs::path(path));
  SurveyFile out;
  out.file = file_name(path);
  out.images = document.images.size();
  out.comments = document.comments.size();
  out.modified_ms = modified_ms(path);

  const docx::DocxPart* chosen = nullptr;
  double chosen_score = 0;
  for (const docx::DocxPart& part : document.parts) {
    // Every part is listed as a tab, empty ones included, but empty parts are never chosen.
    out.tabs.push_back({display_name(part), part.kind, count_words(part.text), false});
    if (part.kind == docx::kind_name(docx::PartKind::Empty)) continue;
    const double score = static_cast<double>(out.tabs.back().words) * weight(part.kind);
    // `!(chosen_score > score)` lets ties go to the later part. A prose part of 200 words scores
    // 300 and loses to an unsure part of 400 words, which scores 400.
    if (chosen == nullptr || !(chosen_score > score)) {
      chosen = &part;
      chosen_score = score;
    }
  }
  if (chosen == nullptr) return out;

  // The manuscript is known by its name from here on, so an earlier part of that name stands for it.
  const std::string name = display_name(*chosen);
  const auto first = std::find_if(document.parts.begin(), document.parts.end(),
                                  [&](const docx::DocxPart& p) { return display_name(p) == name; });
  out.manuscript = name;
  out.manuscript_is_prose = chosen->kind == docx::kind_name(docx::PartKind::Prose);
  // Word counts and shingles come from the first part with the chosen name. That part can differ
  // from the chosen one when two parts share a display name, such as two untitled bodies.
  out.words = count_words(first->text);
  out.shingles = shingles_of(first->text);
  return out;
}

// Marks, in every file of the work, the tabs whose names recur outside the manuscripts.
void mark_carried(std::vector<SurveyFile>& files) {
  // Each manuscript tab is skipped while counting. A name seen at least twice elsewhere then marks
  // every tab of that name, a manuscript included. Two tabs of one name in a single file also
  // count twice.
  std::map<std::string, std::size_t> counts;
  for (const SurveyFile& f : files) {
    for (const SurveyTab& t : f.tabs) {
      if (f.manuscript && t.name == *f.manuscript) continue;
      ++counts[t.name];
    }
  }
  for (SurveyFile& f : files) {
    for (SurveyTab& t : f.tabs) {
      const auto at = counts.find(t.name);
      t.carried = at != counts.end() && at->second >= 2;
    }
  }
}

SurveyWork build_work(std::vector<SurveyFile> files) {
  // Orders drafts by manuscript length, shortest first; the stable sort keeps survey order on
  // equal counts.
  std::stable_sort(files.begin(), files.end(),
                   [](const SurveyFile& a, const SurveyFile& b) { return a.words < b.words; });
  mark_carried(files);
  float weakest = 1.0f;
  // The lowest Jaccard between neighbours in length order, starting from 1.0; a work always has at
  // least two files.
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    weakest = std::min(weakest, jaccard(files[i].shingles, files[i + 1].shingles));
  }
  SurveyWork work;
  work.title = work_title(files);
  work.because = because_text(files.size(), weakest);
  work.files = std::move(files);
  return work;
}

json file_to_json(const SurveyFile& f) {
  json out = json::object();
  util::json_put_u64(out, "comments", f.comments);
  util::json_put_str(out, "file", f.file);
  util::json_put_u64(out, "images", f.images);
  util::json_put_opt_str(out, "manuscript", f.manuscript);
  util::json_put_bool(out, "manuscript_is_prose", f.manuscript_is_prose);
  util::json_put_u64(out, "modified_ms", f.modified_ms);
  json tabs = json::array();
  for (const SurveyTab& t : f.tabs) {
    json tab = json::object();
    util::json_put_bool(tab, "carried", t.carried);
    util::json_put_str(tab, "kind", t.kind);
    util::json_put_str(tab, "name", t.name);
    util::json_put_u64(tab, "words", t.words);
    tabs.push_back(std::move(tab));
  }
  out["tabs"] = std::move(tabs);
  util::json_put_u64(out, "words", f.words);
  return out;
}

json files_to_json(std::span<const SurveyFile> files) {
  json out = json::array();
  for (const SurveyFile& f : files) out.push_back(file_to_json(f));
  return out;
}

}  // namespace

std::string display_name(const docx::DocxPart& part) { return part.name.value_or(std::string(docx::kMainPart)); }

// Trailing slashes are dropped, but a lone "/" is kept. A path ending in ".", ".." or the root
// gives an empty name, and "a/b.docx/" gives "b.docx".
std::string file_name(std::string_view path) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path name = fs::path(text).filename();
  if (name == "." || name == ".." || text == "/") return {};
  return util::path_text(name);
}

SurveyReport survey(std::span<const std::string> paths) {
  SurveyReport report;
  std::vector<SurveyFile> files;
  for (const std::string& path : paths) {
    try {
      files.push_back(read_file(path));
    } catch (const Error& e) {
      report.failed.emplace_back(path, e.what());
    }
  }

  // Union-find over file positions; each file starts as its own root.
  std::vector<std::size_t> parents(files.size());
  for (std::size_t i = 0; i < parents.size(); ++i) parents[i] = i;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t k = i + 1; k < files.size(); ++k) {
      const Shingles& a = files[i].shingles;
      const Shingles& b = files[k].shingles;
      const float j = jaccard(a, b);
      const float c = containment(a, b);
      if (joins(a.size(), b.size(), j, c)) {
        const std::size_t root_i = find_root(parents, i);
        const std::size_t root_k = find_root(parents, k);
        if (root_i != root_k) parents[root_i] = root_k;
      }
      // Any overlap is reported, even between files that were not joined.
      if (j > 0 || c > 0) report.pairs.push_back({files[i].file, files[k].file, j, c});
    }
  }

  // Groups in the order of their first file, each in survey order.
  std::vector<std::size_t> group_roots;
  // Keyed by root. `group_roots` records the order in which roots are first seen, so groups follow
  // their first file.
  std::map<std::size_t, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t root = find_root(parents, i);
    auto& list = members[root];
    if (list.empty()) group_roots.push_back(root);
    list.push_back(i);
  }
  for (const std::size_t root : group_roots) {
    const std::vector<std::size_t>& group = members[root];
    if (group.size() == 1) {
      // Each index belongs to exactly one group, so each file is moved out of `files` once.
      report.singles.push_back(std::move(files[group.front()]));
      continue;
    }
    std::vector<SurveyFile> work_files;
    for (const std::size_t i : group) work_files.push_back(std::move(files[i]));
    report.works.push_back(build_work(std::move(work_files)));
  }
  // Works with the most files come first and singles with the most words come first. Ties keep
  // their earlier order.
  std::stable_sort(report.works.begin(), report.works.end(),
                   [](const SurveyWork& a, const SurveyWork& b) { return a.files.size() > b.files.size(); });
  std::stable_sort(report.singles.begin(), report.singles.end(),
                   [](const SurveyFile& a, const SurveyFile& b) { return a.words > b.words; });
  return report;
}

json report_to_json(const SurveyReport& report) {
  json out = json::object();
  json failed = json::array();
  // Each failure is written as a two-element array: the path, then the message.
  for (const auto& [path, message] : report.failed) failed.push_back(json::array({path, message}));
  out["failed"] = std::move(failed);
  json pairs = json::array();
  for (const SurveyPair& p : report.pairs) {
    json pair = json::object();
    util::json_put_str(pair, "a", p.a);
    util::json_put_str(pair, "b", p.b);
    util::json_put_f32(pair, "containment", p.containment);
    util::json_put_f32(pair, "jaccard", p.jaccard);
    pairs.push_back(std::move(pair));
  }
  out["pairs"] = std::move(pairs);
  out["singles"] = files_to_json(report.singles);
  json works = json::array();
  for (const SurveyWork& w : report.works) {
    json work = json::object();
    util::json_put_str(work, "because", w.because);
    work["files"] = files_to_json(w.files);
    util::json_put_str(work, "title", w.title);
    works.push_back(std::move(work));
  }
  out["works"] = std::move(works);
  return out;
}

bool has_docx_extension(const fs::path& path) {
  // The test is case-sensitive. Names beginning "~$" are excluded even with the right extension.
  if (path.extension() != ".docx") return false;
  return !path.filename().native().starts_with("~$");
}

std::vector<std::string> list_docx_in_dir(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw Error::from(ec);
  // An entry that cannot be read ends the listing quietly: what was read is surveyed.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // The loop condition stops at the first entry that sets `ec`, so this line never sees a failed
    // increment.
    if (has_docx_extension(it->path())) out.push_back(util::path_text(it->path()));
  }
  return out;
}

std::string trim_docx_suffix(std::string_view name) {
  while (name.ends_with(".docx")) name.remove_suffix(5);
  return std::string(name);
}

Shingles shingles_of(std::string_view text) {
  constexpr std::uint64_t kBasis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  const std::vector<std::string_view> words = util::split_whitespace(text);
  Shingles out;
  // Fewer than five words gives an empty set, and an empty set gives 0 for both Jaccard and
  // containment.
  if (words.size() < 5) return out;
  // One hash for each run of five consecutive words. Each byte is xored in and then multiplied,
  // and a repeated run is stored only once.
  for (std::size_t i = 0; i + 5 <= words.size(); ++i) {
    std::uint64_t h = kBasis;
    for (std::size_t w = i; w < i + 5; ++w) {
      for (const char c : words[w]) {
        const auto byte = static_cast<unsigned char>(c);
        // Only ASCII capitals are folded to lower case. Every other byte is hashed as it is.
        h ^= (byte >= 'A' && byte <= 'Z') ? byte + 32u : byte;
        h *= kPrime;
      }
      // A separator is hashed after each word, so "ab c" and "a bc" hash differently.
      h ^= 0x20u;
      h *= kPrime;
    }
    out.insert(h);
  }
  return out;
}

namespace {
std::size_t shared(const Shingles& a, const Shingles& b) {
  // The smaller set is always passed first.
  return a.size() <= b.size() ? util::count_shared_words(a, b) : util::count_shared_words(b, a);
}
}  // namespace

// Shared over the union: with 100 and 80 shingles and 30 shared, the result is 30 / (180 − 30) =
// 0.2.
float jaccard(const Shingles& a, const Shingles& b) {
  if (a.empty() || b.empty()) return 0;
  const auto s = static_cast<float>(shared(a, b));
  const float denominator = static_cast<float>(a.size() + b.size()) - s;
  return denominator == 0 ? 0 : s / denominator;
}

// Shared over the size of the smaller set, so a short draft fully inside a long one scores 1.
float containment(const Shingles& a, const Shingles& b) {
  const std::size_t smaller = std::min(a.size(), b.size());
  if (smaller == 0) return 0;
  return static_cast<float>(shared(a, b)) / static_cast<float>(smaller);
}

bool joins(std::size_t size_a, std::size_t size_b, float jaccard, float containment) {
  // The smaller size is raised to at least 1, so an empty set does not cause a division by zero.
  // With 100 and 400 shingles and 50 shared, Jaccard is about 0.111 and does not join alone. The
  // ratio is 4 and containment is 0.5, so the files join.
  const float ratio = static_cast<float>(std::max(size_a, size_b)) /
                      static_cast<float>(std::max<std::size_t>(std::min(size_a, size_b), 1));
  if (jaccard >= kJoinJaccard) return true;
  return ratio >= kLopsided && containment >= kJoinContainment;
}

std::size_t find_root(std::vector<std::size_t>& parents, std::size_t index) {
  // Finds the root, then points every node on the path straight at it so later lookups are short.
  std::size_t root = index;
  while (parents[root] != root) root = parents[root];
  while (parents[index] != root) {
    const std::size_t next = parents[index];
    parents[index] = root;
    index = next;
  }
  return root;
}

std::string because_text(std::size_t files, float weakest) {
  const float percent = 100.0f * weakest;
  // nearbyint under the default rounding mode sends an exact half to the even neighbour.
  const auto whole = static_cast<long long>(std::nearbyint(percent));
  return std::to_string(files) + " files share text \u2014 weakest link " + std::to_string(whole) +
         "% between consecutive drafts. Order is a guess from length; correct it.";
}

}  // namespace kestle::survey
