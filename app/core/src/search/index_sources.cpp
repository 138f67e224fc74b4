// What the index holds: the sources of a project (saved tabs and board cards) and the chunks they
// are cut into.
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "notes/cards.hpp"
#include "search/index.hpp"

namespace kestle::index {
namespace {

namespace fs = std::filesystem;
using canonical::detail::trim_white;

// chunk_paragraphs closes a chunk as soon as its running word count reaches this many words.
constexpr std::size_t kChunkWords = 200;
// After at least one chunk exists, a leftover tail with fewer words than this is not emitted as a
// chunk of its own.
constexpr std::size_t kShortestTail = 21;
constexpr std::size_t kTitleChars = 60;

// Joins paragraphs[first, first + count) with single newlines. The chunk records that range so a
// hit can be mapped back to its paragraphs. The caller must keep first + count within the span.
IndexChunk make_chunk(std::span<const std::string> paragraphs, std::size_t first, std::size_t count) {
  IndexChunk c{.first_para = first, .para_count = count};
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) c.text += '\n';
    c.text += paragraphs[i];
  }
  return c;
}

// Whitespace-only text adds nothing, so blank blocks never become empty paragraphs.
void add_trimmed(std::vector<std::string>& out, std::string_view text) {
  const std::string_view t = trim_white(text);
  if (!t.empty()) out.emplace_back(t);
}

// A block's title candidate; none when the block offers nothing.
std::optional<std::string_view> title_candidate(const cards::Block& block) {
  // A Text block offers its text even when it is blank, and the caller trims and skips blanks. A
  // List offers its label, else its first item. An Image offers its alt text. The remaining
  // alternative offers its label, else the first shot's caption, else that shot's alt text.
  return std::visit(
      [](const auto& b) -> std::optional<std::string_view> {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, cards::Block::Text>) {
          return b.text;
        } else if constexpr (std::is_same_v<B, cards::Block::List>) {
          if (b.label) return *b.label;
          if (!b.items.empty()) return b.items.front().text;
          return std::nullopt;
        } else if constexpr (std::is_same_v<B, cards::Block::Image>) {
          return b.alt;
        } else {
          if (b.label) return *b.label;
          if (b.shots.empty()) return std::nullopt;
          const cards::Shot& first = b.shots.front();
          if (first.caption) return *first.caption;
          return first.alt;
        }
      },
      block.content);
}

// Only the last state returned by checkpoint::list is read. A project whose checkpoints cannot be
// listed, or that has none, yields no tab sources instead of failing the whole index. text_hash
// holds the tab's store chunk, and in_store tells source_paragraphs to fetch the text from there.
std::vector<IndexSource> tab_sources(const fs::path& project, const std::string& doc) {
  std::vector<checkpoint::SavedState> states;
  try {
    states = checkpoint::list(project);
  } catch (const Error&) {
    return {};
  }
  if (states.empty()) return {};
  std::vector<IndexSource> out;
  for (const checkpoint::TabRef& tab : states.back().manifest.tabs) {
    out.push_back({.source_key = "tab:" + tab.name,
                   .doc = doc,
                   .tab = tab.name,
                   .kind = tab.kind,
                   .text_hash = tab.chunk,
                   .in_store = true});
  }
  return out;
}

}  // namespace

// Card sources already carry their paragraphs. Store-backed sources are read by hash, decoded to
// UTF-8 with lossy_utf8, and split into one paragraph per line. A failed read leaves the text
// empty, so that source has zero paragraphs.
std::vector<std::string> source_paragraphs(const fs::path& project, const IndexSource& source) {
  if (!source.in_store) return source.paragraphs;
  std::string text;
  try {
    text = util::lossy_utf8(store::get(store::Store{project}, source.text_hash));
  } catch (const Error&) {
  }
  std::vector<std::string> out;
  canonical::detail::for_each_line(text, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

// Paragraphs are never split. A chunk grows until its words reach kChunkWords, so chunks can
// exceed that count. For example, with word counts [190, 15], paragraph 1 brings the total to 205
// and closes chunk {0,1}. The tail {1} then holds 15 words, below kShortestTail, and is dropped.
std::vector<IndexChunk> chunk_paragraphs(std::span<const std::string> paragraphs) {
  std::vector<IndexChunk> out;
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const std::size_t words = util::count_words(paragraphs[i]);
    ++count;
    total += words;
    if (total >= kChunkWords) {
      out.push_back(make_chunk(paragraphs, first, count));
      // The paragraph that crossed the limit also opens the next chunk, so neighbouring chunks
      // share one paragraph.
      first = i;
      count = 1;
      total = words;
    }
  }
  // The tail is kept if it is the only chunk, even when it is short, so a short text still yields
  // one chunk. An empty span yields none.
  if (count > 0 && !(out.size() > 0 && total < kShortestTail)) out.push_back(make_chunk(paragraphs, first, count));
  return out;
}

// The trimmed "name" string from project.json is preferred. A missing, unreadable or blank name
// falls back to the folder name.
std::string display_name(const fs::path& project) {
  try {
    const nlohmann::json meta = util::json::parse(util::read_file(project / "project.json"));
    if (meta.is_object()) {
      const auto it = meta.find("name");
      if (it != meta.end() && it->is_string()) {
        const std::string_view name = trim_white(it->get_ref<const std::string&>());
        if (!name.empty()) return std::string(name);
      }
    }
  } catch (const Error&) {
  }
  std::string folder = util::path_text(project.filename());
  // A path ending in a separator has an empty filename, so the parent's name is tried before the
  // literal "project".
  if (folder.empty()) folder = util::path_text(project.parent_path().filename());
  return folder.empty() ? "project" : folder;
}

// Paragraphs follow block order, and within a block: label, then items, or per shot its caption
// then its alt text. Blank pieces are dropped.
std::vector<std::string> card_texts(std::span<const cards::Block> blocks) {
  std::vector<std::string> out;
  for (const cards::Block& block : blocks) {
    std::visit(
        [&](const auto& b) {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, cards::Block::Text>) {
            add_trimmed(out, b.text);
          } else if constexpr (std::is_same_v<B, cards::Block::List>) {
            if (b.label) add_trimmed(out, *b.label);
            for (const cards::Item& item : b.items) add_trimmed(out, item.text);
          } else if constexpr (std::is_same_v<B, cards::Block::Image>) {
            add_trimmed(out, b.alt);
          } else {
            if (b.label) add_trimmed(out, *b.label);
            for (const cards::Shot& shot : b.shots) {
              if (shot.caption) add_trimmed(out, *shot.caption);
              add_trimmed(out, shot.alt);
            }
          }
        },
        block.content);
  }
  return out;
}

// The card's own trimmed title wins. Otherwise the first block with a non-blank candidate is cut
// by first_chars to kTitleChars, and an ellipsis is appended only when the cut shortened it. With
// no such block the result is "Untitled card".
std::string card_title(std::string_view title, std::span<const cards::Block> blocks) {
  const std::string_view own = trim_white(title);
  if (!own.empty()) return std::string(own);
  for (const cards::Block& block : blocks) {
    const std::optional<std::string_view> candidate = title_candidate(block);
    if (!candidate) continue;
    const std::string_view t = trim_white(*candidate);
    if (t.empty()) continue;
    std::string cut = first_chars(t, kTitleChars);
    if (cut.size() < t.size()) cut += "\u2026";
    return cut;
  }
  return "Untitled card";
}

std::vector<CardText> board_cards(const fs::path& project) {
  std::vector<CardText> out;
  // The pile is keyed by id, so it is already in id order.
  for (auto& [id, card] : cards::load_boards(project).cards) out.push_back({id, card.title, card.blocks});
  return out;
}

// Tab sources come first, then one source per card that has any text. The "tab:" and "card:"
// prefixes keep the two kinds of keys apart.
std::vector<IndexSource> project_sources(const fs::path& project) {
  const std::string doc = display_name(project);
  std::vector<IndexSource> out = tab_sources(project, doc);
  for (CardText& card : board_cards(project)) {
    std::vector<std::string> texts = card_texts(card.blocks);
    if (texts.empty()) continue;
    std::string joined;
    // Builds the paragraphs separated by "\n". Its hash, rather than a store chunk, identifies the
    // card's text, so any edit to the text changes text_hash.
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i > 0 ? "\n" : "") + texts[i];
    out.push_back({.source_key = "card:" + card.id,
                   .doc = doc,
                   .tab = card_title(card.title, card.blocks),
                   .kind = "card",
                   .text_hash = util::sha256_hex(joined),
                   .paragraphs = std::move(texts)});
  }
  return out;
}

}  // namespace kestle::index
