#pragma once
// Requests read their fields through the record tables of the JSON layer; `request::read` is
// the name the protocol code knows them by.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/record_shape.hpp"
#include "model/canonical.hpp"

namespace kestle::request {
namespace read = record_shape;

// The paragraph lists of tabs as their request texts wrote them, each with the list it decoded to,
// for as long as something else holds that list.
//
// The page sends every tab of a project with every save, though between two saves mostly one tab
// changed. A list written in exactly the same bytes as one decoded before decodes to the same
// paragraphs (decoding reads nothing but those bytes), so the list is handed on instead: a
// comparison of bytes, no parsing, no copy. Texts are compared whole, never by a digest that could
// collide.
//
// A list is only watched, not held: the save's memo of rendered tabs (checkpoint::RenderMemo) holds
// each project's latest lists, so an edited tab's earlier list goes when the save after the edit
// replaces it, and with it its text here. Bounded by bytes besides, the least recently used first.
// Safe to use from several threads.
class KnownParagraphs {
 public:
  explicit KnownParagraphs(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  KnownParagraphs(const KnownParagraphs&) = delete;
  KnownParagraphs& operator=(const KnownParagraphs&) = delete;

  struct Found {
    canonical::SharedParas paragraphs;
    std::size_t length = 0;  // the bytes of the text they were written in
  };
  // The list whose text `ahead` begins with, if one is known and still held.
  std::optional<Found> find(std::string_view ahead);
  // Watches a list with the text it was decoded from.
  void keep(std::string_view text, const canonical::SharedParas& paragraphs);

  std::size_t entries() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string text;
    std::weak_ptr<const std::vector<canonical::ParaInput>> paragraphs;
    std::size_t bytes = 0;
  };
  using Order = std::list<Entry>;
  void drop(Order::iterator it);

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  Order order_;  // the most recently used first
  std::unordered_multimap<std::size_t, Order::iterator> by_start_;
  std::size_t bytes_ = 0;
  std::size_t sweep_at_ = 0;  // the number of entries at which those no longer held are let go
};

// The one of this process, which the "checkpoint" request's tabs are read with.
KnownParagraphs& known_paragraphs();

}  // namespace kestle::request
