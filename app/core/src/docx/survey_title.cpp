// The title the survey proposes for a work.
#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "docx/survey.hpp"
#include "model/canonical.hpp"

namespace kestle::survey {

namespace {

// "Tab 3", "Tab +12": the names a writing app gives tabs nobody named; they say nothing of the work.
bool is_numbered_tab(std::string_view name) {
  if (!name.starts_with("Tab ")) return false;
  std::string_view digits = name.substr(4);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// Counts each name that says something about the work; a name becomes best only when its count
// goes strictly past the best so far, so on a tie the name that reached that count first wins. For
// manuscripts A, B, B, A, B reaches 2 at the third file and A's later 2 does not exceed it, giving
// B.
std::optional<std::string> title_from_manuscripts(std::span<const SurveyFile> files) {
  std::map<std::string_view, std::size_t> counts;
  std::optional<std::string_view> best;
  std::size_t best_count = 0;
  for (const SurveyFile& f : files) {
    if (!f.manuscript) continue;
    const std::string_view name = *f.manuscript;
    // Generic names never count, so a work whose manuscripts all carry such names falls through to
    // the file-name prefix.
    if (name == "Text" || name == "(untitled)" || name == "(main)" || is_numbered_tab(name)) continue;
    const std::size_t n = ++counts[name];
    if (n > best_count) {
      best = name;
      best_count = n;
    }
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

std::optional<std::string> title_from_prefix(std::span<const SurveyFile> files) {
  // The caller guarantees at least one file, so front() is safe; the first name bounds the prefix.
  const std::string_view first = files.front().file;
  // The prefix shared by every name, compared whole character by whole character.
  std::size_t end = 0;
  char32_t last = 0;
  // Each name is at least `end` bytes long here because all its earlier bytes matched, so
  // substr(end) stays in range. Stepping by whole UTF-8 characters keeps a multi-byte character
  // from being split.
  while (end < first.size()) {
    const auto [c, next] = util::next_char(first, end);
    const std::string_view bytes = first.substr(end, next - end);
    const bool everyone = std::all_of(files.begin(), files.end(), [&](const SurveyFile& f) {
      return std::string_view(f.file).substr(end).starts_with(bytes);
    });
    if (!everyone) break;
    last = c;
    end = next;
  }
  if (end == 0) return std::nullopt;
  // The prefix is dropped when it stops between two letters or digits. For "Sea Wolf 1.docx" and
  // "Sea Wolves.docx" the shared "Sea Wol" ends inside a word, so there is no title.
  if (end < first.size() && util::is_alphanumeric(util::next_char(first, end).first) && util::is_alphanumeric(last)) {
    return std::nullopt;  // it cuts through a word
  }
  // The cut moves back to just after the last letter or digit inside the prefix. "Book - 1.docx"
  // and "Book - 2.docx" share "Book - ", which gives "Book".
  std::size_t keep = 0;
  for (std::size_t at = 0; at < end;) {
    const auto [c, next] = util::next_char(first, at);
    if (util::is_alphanumeric(c)) keep = next;
    at = next;
  }
  const std::string_view title = canonical::detail::trim_white(first.substr(0, keep));
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

std::string title_from_last_name(std::span<const SurveyFile> files) {
  // The mark is matched without regard to case and only at the end. The loop peels marks off one
  // at a time: "Novel final v2" loses " v2", then " final", and gives "Novel". It stops when a
  // removal changes nothing or would leave nothing, so "Draft v1" gives "Draft".
  static const regex::Pattern kVersionMark(R"((?i)[\s_-]*[\(\[]?\s*(rev(ision)?|final|draft|copy|v)\s*\d*\s*[\)\]]?$)");
  const std::string name = trim_docx_suffix(files.back().file);
  std::string title(canonical::detail::trim_white(name));
  for (;;) {
    const auto mark = kVersionMark.first(title);
    if (!mark) break;
    const std::string removed = title.substr(0, mark->start) + title.substr(mark->end);
    const std::string shorter(canonical::detail::trim_white(removed));
    if (shorter == title || shorter.empty()) break;
    title = shorter;
  }
  return title;
}

}  // namespace

std::string work_title(std::span<const SurveyFile> files) {
  // An empty span returns early because the helpers read front() and back().
  if (files.empty()) return {};
  if (auto title = title_from_manuscripts(files)) return *title;
  if (auto title = title_from_prefix(files)) return *title;
  return title_from_last_name(files);
}

}  // namespace kestle::survey
