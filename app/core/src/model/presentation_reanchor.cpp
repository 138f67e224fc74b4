/*
 * Carries a parent saved state's presentation forward onto the texts about to be saved. reanchor
 * copies the parent's map and calls follow on each sheet whose tab is saved again with a changed
 * text. follow looks each entry up in the new text. Only for entries not found, it finds their old
 * paragraph, maps its index to a new one through the paragraph differ, and takes the anchor and
 * index of the paragraph there. Entries the differ cannot carry keep their old anchor and index.
 */
#include <algorithm>
#include <unordered_map>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/diff.hpp"
#include "model/inline_marks.hpp"
#include "model/presentation.hpp"
#include "model/store.hpp"

namespace kestle::presentation {

namespace {

using Addresses = std::vector<std::optional<std::string>>;

std::optional<std::size_t> find(const Addresses& addresses, const Entry& entry) {
  std::optional<std::size_t> hint;
  // The stored index becomes the lookup hint. An entry with no index is looked up with no hint.
  if (entry.para) hint = static_cast<std::size_t>(*entry.para);
  return api::find_paragraph_by_hash(addresses, entry.anchor, hint);
}

// Follows the looks of one sheet whose tab's text changed from `chunk` to `text`.
void follow(const store::Store& store, const std::string& chunk, std::string_view text, Sheet& sheet) {
  const Addresses now = canonical::paragraph_hashes(text);
  std::vector<std::size_t> lost;
  // An entry is lost when its anchor matches no paragraph of the new text. Found entries keep
  // their anchor and index untouched, even when the recorded index is now off.
  for (std::size_t i = 0; i < sheet.entries.size(); ++i) {
    if (!find(now, sheet.entries[i])) lost.push_back(i);
  }
  // Only looks that lost their paragraph are worth reading the old text and running the differ.
  if (lost.empty()) return;

  std::string old_text;
  try {
    old_text = util::lossy_utf8(store::get(store, chunk));
  } catch (const Error& e) {
    // A damaged or missing old text leaves every lost entry as stored. Any other error aborts the
    // whole reanchor.
    if (!is_damaged_or_missing(e)) throw;
    return;
  }
  const Addresses before = canonical::paragraph_hashes(old_text);
  const diff::ParagraphDiff d = diff::diff_paragraphs(old_text, text, diff::RunDetail::none());
  std::unordered_map<std::size_t, std::size_t> moved_to;
  // Maps each old paragraph index to its new one for every change that has both sides. A change
  // lacking either side maps nothing, and emplace keeps the first mapping if an old index appears
  // twice.
  for (const auto& change : d.changes) {
    if (change.before && change.after) moved_to.emplace(*change.before, *change.after);
  }

  for (std::size_t i : lost) {
    Entry& entry = sheet.entries[i];
    // The same anchor and hint locate the entry in the old text, giving the paragraph it was
    // recorded on.
    auto was = find(before, entry);
    if (!was) continue;
    auto to = moved_to.find(*was);
    if (to == moved_to.end()) continue;
    const std::size_t j = to->second;
    // A target past the end, or one with no address, cannot serve as an anchor, so the entry keeps
    // its old one.
    if (j >= now.size() || !now[j]) continue;
    entry.anchor = *now[j];
    entry.para = j;
  }
}

}  // namespace

std::optional<Presentation> reanchor(const std::filesystem::path& project, const checkpoint::Manifest& parent,
                                     std::span<const checkpoint::TabToSave> tabs,
                                     std::span<const std::string> digests) {
  if (!parent.presentation) return std::nullopt;
  // The copy keeps every sheet, including those of tabs not saved now. Only lost entries of
  // changed tabs are rewritten in it.
  Presentation out = *parent.presentation;
  // One store for the project is shared by every follow call.
  const store::Store store{project};
  for (auto& [tab_name, sheet] : out) {
    const std::string& name = tab_name;
    // A renamed or removed tab keeps its sheet under the old name.
    auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.name == name; });
    if (tab == tabs.end()) continue;
    auto ref = std::find_if(parent.tabs.begin(), parent.tabs.end(), [&](const auto& t) { return t.name == name; });
    // A tab absent from the parent has no old text to diff against, so its sheet stays as it was.
    if (ref == parent.tabs.end()) continue;
    const std::size_t at = static_cast<std::size_t>(tab - tabs.begin());
    // An equal digest means the text matches the parent's chunk, so the sheet is left alone. The
    // given digests are used only when they pair one to one with the tabs; for example, three tabs
    // and two digests means all three texts are hashed here.
    if ((digests.size() == tabs.size() ? digests[at] : util::sha256_hex(tab->text)) == ref->chunk) continue;
    follow(store, ref->chunk, tab->text, sheet);
  }
  return out;
}

}  // namespace kestle::presentation
