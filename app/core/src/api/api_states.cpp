// Saved states: the log, restoring a state's texts, and saving the front end's tabs.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/json_text.hpp"
#include "base/workers.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/inline_marks.hpp"
#include "model/presentation.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {
namespace {

using nlohmann::json;
using Hashes = std::vector<std::optional<std::string>>;

// The empty lines the front end keeps after a heading are looks, not text; the editor gets
// them back as lines.
std::string with_space_after_headings(const std::string& text, const presentation::PlacedSheet& placed) {
  const bool any = std::any_of(placed.looks.begin(), placed.looks.end(),
                               [](const auto& at) { return at.second.space_after.value_or(0) > 0; });
  if (!any) return text;
  std::string out;
  std::uint64_t index = 0;
  canonical::detail::for_each_line(text, [&](std::string_view line) {
    if (index > 0) out += '\n';
    out += line;
    auto look = placed.looks.find(index++);
    if (look == placed.looks.end()) return;
    const std::uint8_t n = look->second.space_after.value_or(0);
    const std::size_t level = canonical::parse_line(line).level;
    if (n > 0 && level >= 1 && level <= 6) out.append(n, '\n');
  });
  return out;
}

// The index of the (k+1)-th line of the text with that address, k counting the sent paragraphs
// before `para` with it; `para` itself when the text has fewer.
std::size_t target_line(const Hashes& sent, std::size_t para, const Hashes& lines) {
  std::size_t k = std::count(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(para), sent[para]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == sent[para] && k-- == 0) return i;
  }
  return para;
}

bool has_stated_look(const presentation::Look& look) { return look.align || look.front || look.space_after; }

// The looks the front end states for one tab replace its alignment, front matter and space after
// wherever the carried-over sheet still finds its paragraph; list markers and typefaces stay.
void state_looks(presentation::Sheet& sheet, const request::StatedPresentation& stated,
                 const std::vector<canonical::ParaInput>& sent_paragraphs, const std::string& text) {
  const Hashes lines = canonical::paragraph_hashes(text);
  for (presentation::Entry& e : sheet.entries) {
    if (!api::find_paragraph_by_hash(lines, e.anchor, e.para)) continue;
    e.look.align.reset();
    e.look.front.reset();
    e.look.space_after.reset();
  }
  Hashes sent;
  sent.reserve(sent_paragraphs.size());
  for (const canonical::ParaInput& p : sent_paragraphs) sent.push_back(inline_marks::text_hash(p.text));

  for (const request::StatedPara& s : stated.paragraphs) {
    if (s.para >= sent.size() || !sent[s.para]) continue;
    presentation::Look look;
    look.align = s.align;
    if (s.front == true) look.front = true;
    if (s.space_after.value_or(0) > 0) look.space_after = s.space_after;
    if (!has_stated_look(look)) continue;

    const std::string& anchor = *sent[s.para];
    const std::size_t target = target_line(sent, s.para, lines);
    auto reuse = std::find_if(sheet.entries.begin(), sheet.entries.end(), [&](const presentation::Entry& e) {
      return e.anchor == anchor && !has_stated_look(e.look) &&
             api::find_paragraph_by_hash(lines, e.anchor, e.para) == target;
    });
    if (reuse != sheet.entries.end()) {
      reuse->para = target;
      reuse->look.align = look.align;
      reuse->look.front = look.front;
      reuse->look.space_after = look.space_after;
    } else {
      sheet.entries.push_back({anchor, target, look});
    }
  }
  std::erase_if(sheet.entries, [](const presentation::Entry& e) { return e.look.empty(); });
}

}  // namespace

json run(request::Log&& r) {
  const store::Store store = open_project(r.project);
  return checkpoint::states_to_json(checkpoint::log_rows(store.root, checkpoint::list(store.root)));
}

json run(request::Restore&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load(store.root, r.id);
  std::vector<checkpoint::TabText> out;
  for (checkpoint::TabText& t : checkpoint::tab_texts(store.root, r.id)) {
    const presentation::PlacedSheet placed = resolve_paragraph_presentation(state.manifest, t.name, t.text);
    out.push_back({std::move(t.name), with_space_after_headings(t.text, placed)});
  }
  return reply::encode_tab_texts(std::move(out));
}

json run(request::Checkpoint&& r, ReplyUse use) {
  const store::Store store = open_project(r.project);
  // A save that names any parent goes on from the newest state: the front end may not have
  // seen a state another window saved meanwhile.
  // The newest state is found beside the rendering.
  std::optional<util::Beside<std::optional<checkpoint::SavedState>>> newest;
  if (r.parent) newest.emplace([&] { return checkpoint::latest(store.root); });

  std::map<std::string, const std::vector<canonical::ParaInput>*> stated_tabs;
  for (const request::StatedPresentation& s : r.presentation) stated_tabs.emplace(s.tab, nullptr);
  // The page sends every tab each time: only the tabs whose paragraphs changed are rendered and hashed.
  checkpoint::TabRendering rendering(checkpoint::render_memo(), store.root);
  std::vector<checkpoint::TabToSave> tabs;
  tabs.reserve(r.tabs.size());
  std::exception_ptr early_error;  // of the rendering or the first writes, thrown after the newest state's
  try {
    for (request::TabInput& t : r.tabs) {
      if (auto at = stated_tabs.find(t.name); at != stated_tabs.end()) at->second = t.paragraphs.get();
      tabs.push_back({t.name, t.kind, rendering.add(t.paragraphs)});
    }
  } catch (...) {
    early_error = std::current_exception();
  }
  // The document digest is begun while the newest state is still being looked for, on the guess
  // that its manuscript tabs are those of the last save this memo kept: they are, unless another
  // command changed the roles since.
  checkpoint::DocHashGuess guess;
  std::optional<util::Beside<std::string>> guessed_digest;
  std::optional<checkpoint::HashedTexts> guessed_texts;
  if (std::optional<std::set<std::string, std::less<>>> kept = rendering.kept_manuscripts(); kept && !early_error) {
    guess.manuscripts = std::move(*kept);
    guessed_texts = checkpoint::hashed_texts(tabs, rendering.digests(), guess.manuscripts);
    guessed_digest.emplace([&rendering, &guessed_texts] {
      return rendering.doc_hash_trail().hash(guessed_texts->texts, guessed_texts->digests);
    });
    guess.digest = &*guessed_digest;
  }
  // The texts go into the store while the newest state is still being looked for.
  store::Batch batch(store);
  if (!early_error) {
    try {
      for (std::size_t i = 0; i < tabs.size(); ++i) batch.put(tabs[i].text, rendering.digests()[i]);
    } catch (...) {
      early_error = std::current_exception();
    }
  }
  std::optional<checkpoint::SavedState> parent;
  std::optional<std::string> parent_id = r.parent;
  // The newest state's failure comes first, as when it was looked for first.
  if (newest) {
    parent = newest->get();
    if (parent) parent_id = parent->id;
  }
  if (early_error) std::rethrow_exception(early_error);

  // Each text is hashed once, for the looks and the store alike.
  const std::span<const std::string> digests = rendering.digests();
  checkpoint::SaveOptions options;
  options.parent = parent_id;
  options.parent_state = parent ? &*parent : nullptr;
  options.note = std::move(r.note);
  options.digests = digests;
  options.doc_hash_trail = &rendering.doc_hash_trail();
  if (guess.digest != nullptr) options.doc_hash_guess = &guess;
  options.batch = &batch;
  if (parent) options.page = parent->manifest.page;
  // The stated looks are placed here, while the document digest is still being made: on another
  // worker they only slowed it, and the paragraphs' addresses they need are mostly known already.
  if (!r.presentation.empty()) {
    options.presentation = [&] {
      presentation::Presentation sheets;
      if (parent) sheets = presentation::reanchor(store.root, parent->manifest, tabs, digests).value_or(sheets);
      for (const request::StatedPresentation& s : r.presentation) {
        const auto sent = stated_tabs.find(s.tab);
        if (!sent->second) continue;
        // The later of two tabs with one name is the one whose paragraphs were noted.
        auto tab = std::find_if(tabs.rbegin(), tabs.rend(), [&](const auto& t) { return t.name == s.tab; });
        presentation::Sheet sheet;
        if (auto node = sheets.extract(s.tab)) sheet = std::move(node.mapped());
        state_looks(sheet, s, *sent->second, tab->text);
        if (!sheet.empty()) sheets.emplace(s.tab, std::move(sheet));
      }
      return sheets;
    }();
  }
  // The reply and the rendering memo are made while the save's writes are flushed.
  std::optional<json> row;
  options.beside_flush = [&](const checkpoint::SavedState& saved) {
    const std::vector<std::string> manuscripts = checkpoint::manuscript_names(saved.manifest.tabs);
    rendering.keep(tabs, {manuscripts.begin(), manuscripts.end()});
    row = log_row_value(store.root, saved);
    if (use == ReplyUse::sent) row = util::json::compact_node({util::json::dump(*row)});
  };
  checkpoint::save_with_works(store, tabs, options, {});
  return std::move(*row);
}

}  // namespace kestle::api::cases
