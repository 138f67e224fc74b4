// Which writing systems an export's text holds that none of its named faces is known to cover.
#include <algorithm>
#include <array>
#include <map>

#include "export/fonts.hpp"
#include "model/canonical.hpp"

namespace kestle::fonts {
namespace {

// A lowercase family name, matched as the whole face name or its first words, and the scripts that
// family is taken to cover.
struct KnownFamily {
  std::string_view family;
  std::vector<std::string_view> scripts;
};

const std::vector<KnownFamily>& family_table() {
  // Keys are lowercase because they are compared against face_key, which lowercases ASCII.
  static const std::vector<KnownFamily> table = {
      {"new computer modern", {"Latin", "Greek", "Cyrillic", "Hebrew"}},
      {"latin modern", {"Latin", "Greek", "Cyrillic"}},
      {"libertinus", {"Latin", "Greek", "Cyrillic", "Hebrew"}},
      {"solitreo", {"Hebrew"}},
      {"david", {"Hebrew"}},
      {"frank ruehl clm", {"Hebrew"}},
      {"ezra sil", {"Hebrew"}},
      {"taamey", {"Hebrew"}},
      {"eb garamond", {"Latin", "Greek", "Cyrillic"}},
      {"literata", {"Latin", "Greek", "Cyrillic"}},
      {"ibm plex mono", {"Latin", "Cyrillic"}},
      {"amiri", {"Arabic"}},
      {"scheherazade", {"Arabic"}},
      {"hiragino", {"Japanese", "CJK"}},
      {"meiryo", {"Japanese", "CJK"}},
      {"ms mincho", {"Japanese", "CJK"}},
      {"ms gothic", {"Japanese", "CJK"}},
      {"yu mincho", {"Japanese", "CJK"}},
      {"yu gothic", {"Japanese", "CJK"}},
      {"simsun", {"CJK"}},
      {"simhei", {"CJK"}},
      {"songti", {"CJK"}},
      {"stsong", {"CJK"}},
      {"pingfang", {"CJK"}},
      {"source han", {"CJK"}},
      {"fangsong", {"CJK"}},
      {"malgun", {"Korean", "CJK"}},
      {"batang", {"Korean", "CJK"}},
      {"gulim", {"Korean", "CJK"}},
      {"apple sd gothic", {"Korean", "CJK"}},
  };
  return table;
}

// Combining marks, vowel signs and invisible formatting: they neither count nor break a run.
bool transparent(char32_t c) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 23> kRanges = {{
      {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
      {0x2060, 0x2064}, {0x20D0, 0x20F0}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
  }};
  // Skipped characters keep a run going: a Hebrew letter, a point in the 0x0591–0x05C7 range and
  // another letter count as a run of two.
  return std::any_of(kRanges.begin(), kRanges.end(), [c](auto r) { return c >= r.first && c <= r.second; });
}

const ScriptRow* script_of(char32_t c) {
  // The first row in table order whose ranges hold the character. ASCII digits, spaces and ASCII
  // punctuation match no row.
  for (const ScriptRow& row : script_table()) {
    for (const auto& [lo, hi] : row.ranges) {
      if (c >= lo && c <= hi) return &row;
    }
  }
  return nullptr;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The face name as the family table compares it.
std::string face_key(std::string_view face) {
  // Strips white space, then any quote marks at either end, as in a CSS family list: "  'EB
  // Garamond' " becomes "eb garamond".
  std::string_view s = canonical::detail::trim_white(face);
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
  return lower_ascii(s);
}

std::vector<std::string> face_scripts(std::string_view face) {
  const std::string key = face_key(face);
  std::vector<std::string> out;
  for (const ScriptRow& row : script_table()) {
    // A script's name inside the face name counts as coverage, so "Noto Sans Hebrew" gives Hebrew.
    if (key.find(lower_ascii(row.name)) != std::string::npos) out.emplace_back(row.name);
  }
  for (const KnownFamily& known : family_table()) {
    // The family must be the whole key, or a prefix ending at a space or hyphen: "amiri quran"
    // matches "amiri", "amirix" does not.
    const bool match = key == known.family || (key.size() > known.family.size() && key.starts_with(known.family) &&
                                               (key[known.family.size()] == ' ' || key[known.family.size()] == '-'));
    if (match) out.insert(out.end(), known.scripts.begin(), known.scripts.end());
  }
  const auto has = [&out](std::string_view s) { return std::find(out.begin(), out.end(), s) != out.end(); };
  // Any of the three East Asian rows implies all three, so "PingFang SC" counts for Japanese and
  // Korean text too.
  if (has("CJK") || has("Japanese") || has("Korean")) {
    for (const char* s : {"CJK", "Japanese", "Korean"}) {
      if (!has(s)) out.emplace_back(s);
    }
  }
  // Sorting and deduplicating removes repeats such as "Latin Modern", which yields Latin from its
  // name and again from the table.
  if (out.size() >= 2) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

}  // namespace

std::string_view indefinite_article(std::string_view text) {
  std::string_view s = text;
  while (!s.empty()) {
    const auto [c, next] = canonical::detail::next_char(s, 0);
    if (!canonical::detail::is_white(c)) break;
    s.remove_prefix(next);
  }
  std::size_t end = 0;
  while (end < s.size()) {
    const auto [c, next] = canonical::detail::next_char(s, end);
    if (canonical::detail::is_white(c)) break;
    end = next;
  }
  const std::string_view word = s.substr(0, end);
  if (word.empty()) return "a";
  // An initialism is two or more ASCII capitals or digits, read by the name of its first letter:
  // "HTML" gives "an", "PDF" gives "a". Other words go by a vowel first letter, so "Arabic" gives
  // "an" and "Hebrew" gives "a"; text with no word gives "a".
  const bool initialism = word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                          });
  if (initialism) return std::string_view("AEFHILMNORSX").find(word[0]) != std::string_view::npos ? "an" : "a";
  const char first = static_cast<char>(word[0] >= 'A' && word[0] <= 'Z' ? word[0] + 32 : word[0]);
  return std::string_view("aeiou").find(first) != std::string_view::npos ? "an" : "a";
}

void sort_coverage_rows(std::vector<CoverageRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const CoverageRow& a, const CoverageRow& b) {
    if (a.longest != b.longest) return a.longest > b.longest;
    return a.script < b.script;
  });
}

std::vector<std::string> coverage_warnings(std::string_view text, std::span<const std::string> faces,
                                           std::string_view what, bool embeds) {
  // Latin is taken as covered whatever the fonts, so Latin text never warns.
  std::vector<std::string> covered = {"Latin"};
  for (const std::string& face : faces) {
    for (std::string& s : face_scripts(face)) {
      if (std::find(covered.begin(), covered.end(), s) == covered.end()) covered.push_back(std::move(s));
    }
  }

  std::map<std::string_view, CoverageRow> found;
  const ScriptRow* previous = nullptr;
  std::uint64_t run = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, next] = canonical::detail::next_char(text, at);
    at = next;
    if (transparent(c)) continue;
    const ScriptRow* row = script_of(c);
    // A character of no row, such as a space, ends the current run.
    if (row == nullptr) {
      previous = nullptr;
      continue;
    }
    // The run counts consecutive characters of one row: "αβ γ" gives Greek a count of 3 and a
    // longest run of 2.
    run = previous == row ? run + 1 : 1;
    previous = row;
    CoverageRow& r = found[row->name];
    r.script = row->name;
    ++r.count;
    r.longest = std::max(r.longest, run);
    // longest only grows, so passes, once true, stays true.
    r.passes = r.longest >= row->min_run;
  }
  std::vector<CoverageRow> rows;
  for (auto& [name, row] : found) rows.push_back(std::move(row));
  sort_coverage_rows(rows);

  std::string names;
  for (const std::string& face : faces) names += (names.empty() ? "" : ", ") + face;
  std::vector<std::string> out;
  for (const CoverageRow& row : rows) {
    // Warnings follow the sorted rows, longest run first. A script whose longest run is shorter
    // than its min_run, or one that is covered, gives none.
    if (!row.passes || std::find(covered.begin(), covered.end(), row.script) != covered.end()) continue;
    const std::string count = std::to_string(row.count) + (row.count == 1 ? " character" : " characters");
    // With no faces the message says so instead of listing names; the article before the script
    // comes from indefinite_article, e.g. "an Arabic face".
    const std::string first = faces.empty() ? "this " + std::string(what) + " names no font at all"
                                            : "none of the fonts this " + std::string(what) + " names \u2014 " + names +
                                                  " \u2014 is " + std::string(indefinite_article(row.script)) + " " +
                                                  row.script + " face";
    std::string head =
        row.script + " text (" + count + ", longest unbroken run " + std::to_string(row.longest) + "): " + first;
    if (embeds) {
      out.push_back(head +
                    ". The typesetter substituted from the fonts installed on THIS machine and embedded what it "
                    "used, so the file is self-contained but set in a face nobody chose \u2014 the embedded font "
                    "list says which.");
    } else {
      out.push_back(head + ", and " + std::string(indefinite_article(what)) + " " + std::string(what) +
                    " written here carries no font file for it. The reader sees whatever their own machine "
                    "substitutes: a different " +
                    row.script +
                    " face if they have one, empty boxes if they have none. Only the PDF export is guaranteed to "
                    "embed the faces it uses.");
    }
  }
  return out;
}

}  // namespace kestle::fonts
