/*
 * Keeps a bounded memo from the raw JSON text of paragraph lists to the shared lists decoded from
 * them, so a list sent again is recognised by its bytes and handed back undecoded.
 * KnownParas::read consults it when the reader exposes text ahead, skipping the matched bytes on a
 * hit and decoding then remembering on a miss. Entries hold only a watch on each list, kept in
 * most-recently-used order with a hash index on their first bytes, under one mutex.
 */
#include "protocol/request_read.hpp"

#include <cstring>
#include <functional>

#include "protocol/request_shapes.hpp"

namespace kestle::request {

namespace {

// Lists are found by their first bytes; shorter ones cost little to decode and are not kept.
constexpr std::size_t kStart = 256;
// Lists that begin alike are compared in turn, up to this many.
constexpr std::size_t kMaxCompared = 8;

std::size_t start_key(std::string_view text) { return std::hash<std::string_view>{}(text.substr(0, kStart)); }

}  // namespace

std::optional<KnownParagraphs::Found> KnownParagraphs::find(std::string_view ahead) {
  if (ahead.size() < kStart) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto [from, to] = by_start_.equal_range(start_key(ahead));
  // At most kMaxCompared candidates sharing a key are checked; a stored text matches when the
  // bytes ahead begin with it exactly, and the iterator moves on before drop erases that index
  // entry.
  for (std::size_t compared = 0; from != to && compared < kMaxCompared; ++compared) {
    const Order::iterator e = (from++)->second;
    if (e->text.size() > ahead.size() || std::memcmp(e->text.data(), ahead.data(), e->text.size()) != 0) continue;
    std::optional<canonical::SharedParas> held = canonical::SharedParas::still_held(e->paragraphs);
    if (!held) {
      drop(e);
      continue;
    }
    order_.splice(order_.begin(), order_, e);
    return Found{std::move(*held), e->text.size()};
  }
  return std::nullopt;
}

void KnownParagraphs::keep(std::string_view text, const canonical::SharedParas& paragraphs) {
  if (text.size() < kStart) return;
  std::size_t bytes = sizeof(Entry) + text.size();
  if (bytes > max_bytes_) return;
  std::lock_guard lock(mutex_);
  // Lists no longer held are let go whenever the entries have doubled since the last look.
  if (order_.size() >= sweep_at_) {
    for (auto it = order_.begin(); it != order_.end();) {
      const auto at = it++;
      if (at->paragraphs.expired()) drop(at);
    }
    sweep_at_ = 2 * order_.size() + 64;
  }
  order_.push_front(Entry{std::string(text), paragraphs.watch(), bytes});
  by_start_.emplace(start_key(text), order_.begin());
  bytes_ += bytes;
  while (bytes_ > max_bytes_) drop(std::prev(order_.end()));
}

void KnownParagraphs::drop(Order::iterator it) {
  auto [from, to] = by_start_.equal_range(start_key(it->text));
  for (; from != to; ++from) {
    if (from->second == it) {
      by_start_.erase(from);
      break;
    }
  }
  bytes_ -= it->bytes;
  order_.erase(it);
}

std::size_t KnownParagraphs::entries() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

std::size_t KnownParagraphs::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

KnownParagraphs& known_paragraphs() {
  // The texts of the lists the memo of rendered tabs holds, and the bound of that memo.
  static KnownParagraphs known(48u << 20);
  return known;
}

}  // namespace kestle::request

namespace kestle::record_shape {

canonical::SharedParas KnownParas::read(Reader& r) {
  request::KnownParagraphs& known = request::known_paragraphs();
  const std::optional<std::string_view> ahead = r.text_ahead();
  if (ahead) {
    if (std::optional<request::KnownParagraphs::Found> found = known.find(*ahead)) {
      r.pass_text(found->length);
      return std::move(found->paragraphs);
    }
  }
  const std::size_t from = r.text_read();
  canonical::SharedParas out(Paras::read(r));
  // On a miss, the bytes consumed by decoding, from the recorded position on, become the key text
  // for the decoded list.
  if (ahead) known.keep(ahead->substr(0, r.text_read() - from), out);
  return out;
}

SizeTriple SizeTripleKind::read(Reader& r) {
  constexpr std::string_view tuple = "a tuple of size 3";
  enter_tuple(r, tuple);
  SizeTriple out;
  tuple_value(r, 0, tuple);
  out.card = js::read_string(r);
  tuple_value(r, 1, tuple);
  out.cols = js::read_u32(r);
  tuple_value(r, 2, tuple);
  out.rows = js::read_u32(r);
  end_tuple(r, 3);
  return out;
}

json write_block(const cards::Block& block) {
  // "kind" is set after the fields, naming the alternative by its index in content.
  json out = std::visit([](const auto& kind) { return write_fields(kind); }, block.content);
  out["kind"] = std::string(cards::block_kind_name(block.content.index()));
  return out;
}

}  // namespace kestle::record_shape
