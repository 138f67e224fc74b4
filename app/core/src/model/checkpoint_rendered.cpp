// The memo of each project's last rendered tabs (see RenderMemo) and a save's rendering with it.
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;

namespace {

// What an entry holds, roughly: enough to keep the bound honest, not an exact count.
std::size_t size_of(const std::string& key, const Rendered& r) {
  std::size_t n = sizeof(Rendered) + key.size() * 2 + r.doc_hash.bytes();  // the key: in the map and the order
  for (const RenderedTab& t : r.tabs) {
    n += sizeof(t) + t.text.capacity() + t.digest.capacity();
    for (const canonical::ParaInput& p : *t.paragraphs) n += sizeof(p) + p.text.capacity();
  }
  return n;
}

// A cheap sorting key for a tab's paragraphs: their number and length. Tabs of one key are then
// compared whole.
std::uint64_t shape_of(const std::vector<canonical::ParaInput>& paragraphs) {
  std::uint64_t length = 0;
  for (const canonical::ParaInput& p : paragraphs) length += p.text.size();
  return (static_cast<std::uint64_t>(paragraphs.size()) << 40) ^ length;
}

}  // namespace

struct RenderMemo::State {
  State(std::size_t projects, std::size_t bytes) : max_projects(projects), max_bytes(bytes) {}

  std::size_t max_projects;
  std::size_t max_bytes;
  mutable std::mutex mutex;
  std::list<std::string> order;  // keys, the most recently used first
  struct Slot {
    Rendered entry;
    std::size_t bytes = 0;
    std::list<std::string>::iterator at;
  };
  std::unordered_map<std::string, Slot> slots;
  std::size_t bytes = 0;

  // Taken out of the map under the lock; the caller frees it after letting go.
  Rendered drop(std::unordered_map<std::string, Slot>::iterator it) {
    Rendered out = std::move(it->second.entry);
    bytes -= it->second.bytes;
    order.erase(it->second.at);
    slots.erase(it);
    return out;
  }
};

RenderMemo::RenderMemo(std::size_t max_projects, std::size_t max_bytes)
    : state_(std::make_unique<State>(max_projects, max_bytes)) {}

RenderMemo::~RenderMemo() = default;

Rendered RenderMemo::take(const fs::path& project) {
  const std::string key = util::path_text(project);
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  auto it = s.slots.find(key);
  if (it == s.slots.end()) return {};
  return s.drop(it);
}

void RenderMemo::give_back(const fs::path& project, Rendered&& rendered) {
  std::string key = util::path_text(project);
  const std::size_t bytes = size_of(key, rendered);
  State& s = *state_;
  if (bytes > s.max_bytes || s.max_projects == 0) return;
  std::vector<Rendered> dropped;  // freed after the lock is let go
  std::lock_guard lock(s.mutex);
  if (auto it = s.slots.find(key); it != s.slots.end()) dropped.push_back(s.drop(it));  // another save's, meanwhile
  s.order.push_front(key);
  s.bytes += bytes;
  s.slots.emplace(std::move(key), State::Slot{std::move(rendered), bytes, s.order.begin()});
  while (s.slots.size() > s.max_projects || s.bytes > s.max_bytes) {
    dropped.push_back(s.drop(s.slots.find(s.order.back())));
  }
}

std::size_t RenderMemo::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->slots.size();
}

std::size_t RenderMemo::bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytes;
}

RenderMemo& render_memo() {
  // A 200,000-word project holds about 3 MB (its paragraphs and its texts): a few such projects
  // open in turn.
  static RenderMemo memo(16, 48u << 20);
  return memo;
}

TabRendering::TabRendering(RenderMemo& memo, fs::path project)
    : memo_(memo), project_(std::move(project)), kept_(memo.take(project_)), used_(kept_.tabs.size(), false) {}

std::string TabRendering::add(const canonical::SharedParas& paragraphs) {
  // The kept tab in the same place first (an edit keeps the order), then any of the same shape
  // (tabs moved or renamed). Each kept text is handed out once.
  const std::size_t index = digests_.size();
  const auto same = [&](std::size_t k) { return !used_[k] && kept_.tabs[k].paragraphs == paragraphs; };
  std::optional<std::size_t> found;
  if (index < kept_.tabs.size() && same(index)) {
    found = index;
  } else {
    if (!kept_by_shape_) {
      kept_by_shape_.emplace();
      kept_by_shape_->reserve(kept_.tabs.size());
      for (std::size_t i = 0; i < kept_.tabs.size(); ++i) {
        kept_by_shape_->emplace(shape_of(*kept_.tabs[i].paragraphs), i);
      }
    }
    const auto [from, to] = kept_by_shape_->equal_range(shape_of(*paragraphs));
    for (auto it = from; it != to && !found; ++it) {
      if (same(it->second)) found = it->second;
    }
  }
  reused_.push_back(found);
  sent_.push_back(paragraphs);
  if (found) {
    used_[*found] = true;
    digests_.push_back(std::move(kept_.tabs[*found].digest));
    return std::move(kept_.tabs[*found].text);
  }
  std::string text = canonical::render(*paragraphs);
  digests_.push_back(util::sha256_hex(text));
  return text;
}

std::optional<std::set<std::string, std::less<>>> TabRendering::kept_manuscripts() const {
  if (kept_.tabs.empty()) return std::nullopt;
  return kept_.manuscripts;
}

void TabRendering::keep(std::span<TabToSave> tabs, std::set<std::string, std::less<>> manuscripts) {
  Rendered next;
  next.tabs.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size() && i < digests_.size(); ++i) {
    // The sent list even where the kept one is equal: it is the one later requests are handed for
    // the same text (request::known_paragraphs), found then without a comparison.
    next.tabs.push_back({std::move(sent_[i]), std::move(tabs[i].text), std::move(digests_[i])});
  }
  next.doc_hash = std::move(kept_.doc_hash);
  next.manuscripts = std::move(manuscripts);
  kept_ = {};
  memo_.give_back(project_, std::move(next));
}

}  // namespace kestle::checkpoint
