#pragma once
// Canonical text: the one stored form of a tab, one paragraph per line, and the paragraph records it is made
// of.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace kestle::canonical {

// A list item's kind and nesting (0 is the outermost list).
struct Item {
  bool ordered = false;
  std::size_t depth = 0;

  bool operator==(const Item&) const = default;
};

// One paragraph as the front end edits it: level 0 is body text, 1 to 6 a heading.
struct ParaInput {
  std::size_t level = 0;
  std::optional<Item> item;
  std::string text;

  bool operator==(const ParaInput&) const = default;
};

// A tab's paragraphs as one list shared by the request that sent them and the memos that keep
// them: never changed once made, so a list handed on is the same list, not a copy.
class SharedParas {
 public:
  SharedParas() : list_(empty()) {}
  SharedParas(std::vector<ParaInput> paragraphs)
      : list_(std::make_shared<const std::vector<ParaInput>>(std::move(paragraphs))) {}
  SharedParas(std::initializer_list<ParaInput> paragraphs) : SharedParas(std::vector<ParaInput>(paragraphs)) {}
  // The list `watched` still points to, if any holder is left.
  static std::optional<SharedParas> still_held(const std::weak_ptr<const std::vector<ParaInput>>& watched) {
    std::shared_ptr<const std::vector<ParaInput>> list = watched.lock();
    if (!list) return std::nullopt;
    SharedParas out;
    out.list_ = std::move(list);
    return out;
  }

  const std::vector<ParaInput>& operator*() const { return *list_; }
  const std::vector<ParaInput>* get() const { return list_.get(); }
  // Whether both are the one list (equal paragraphs may still be two lists).
  bool same_list(const SharedParas& other) const { return list_ == other.list_; }
  // A watch on the list that does not keep it.
  std::weak_ptr<const std::vector<ParaInput>> watch() const { return list_; }

  friend bool operator==(const SharedParas& a, const SharedParas& b) { return a.same_list(b) || *a == *b; }
  friend bool operator==(const SharedParas& a, const std::vector<ParaInput>& b) { return *a == b; }

 private:
  static const std::shared_ptr<const std::vector<ParaInput>>& empty() {
    static const auto none = std::make_shared<const std::vector<ParaInput>>();
    return none;
  }
  std::shared_ptr<const std::vector<ParaInput>> list_;  // never null
};

// List items deeper than this render at this depth: a hostile record must not make the indentation and
// the numbering state grow without bound.
inline constexpr std::size_t kMaxItemDepth = 64;

// The canonical text of a tab: one line per paragraph, numbered, escaped, blank lines and page breaks
// tidied, in NFC. Never fails.
std::string render(const std::vector<ParaInput>& paragraphs);

// Reads one canonical line back into a paragraph; every line is some paragraph.
ParaInput parse_line(std::string_view line);

// The heading level of a line (0 when it is none) and the paragraph's text within it.
std::pair<std::size_t, std::string_view> line_body(std::string_view line);

// Whether a body text would read back as a heading or list item unless escaped.
bool looks_like_markup(std::string_view text);

// The list-item prefix of a line, with the rest of the line after it.
std::optional<std::pair<Item, std::string_view>> parse_list_item(std::string_view line);

// A body paragraph holding a copy of the text.
ParaInput plain_paragraph(std::string_view text);

// Decodes the five XML character entities in one pass; nothing else, and decoded text is not rescanned.
std::string decode_xml_entities(std::string_view text);

// The paragraph address of every line of a canonical text, in order (none for a blank paragraph).
std::vector<std::optional<std::string>> paragraph_hashes(std::string_view text);

// The paragraph address of one canonical line: the step of paragraph_hashes.
std::optional<std::string> next_paragraph_hash(std::string_view line);

namespace detail {
// Unicode White_Space, by code point; the same set trims paragraphs, citations and addresses.
bool is_white(char32_t c);
// The character at byte `at` and the byte after it (util::next_char).
using util::next_char;
std::string_view trim_white_end(std::string_view text);
std::string_view trim_white(std::string_view text);

// Calls fn for every line between "\n"s: a final "\n" gives a last empty line, an empty text one line.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    fn(text.substr(start, nl - start));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}
}  // namespace detail

}  // namespace kestle::canonical

namespace kestle::docx {

// Whether a paragraph's text is a scene-break mark such as "* * *" or a lone asterism.
bool is_scene_break(std::string_view text);

}  // namespace kestle::docx
