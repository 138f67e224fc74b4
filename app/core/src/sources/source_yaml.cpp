// YAML text and the neutral tree: the reader listens to yaml-cpp's event stream (so nothing is
// expanded or built that the model would not take), the writer lays out block style itself so that
// every text is quoted exactly when it would read back as something else.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <array>
#include <cstdint>
#include <sstream>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "sources/source_tree.hpp"

namespace kestle::sources::tree {
namespace {

Place place_of(const YAML::Mark& mark) {
  return Place{static_cast<std::size_t>(mark.line) + 1, static_cast<std::size_t>(mark.column) + 1};
}

// The throwaway node exists only so that `at` formats the same "what at line L, column C" text as
// errors raised from the model.
[[noreturn]] void refuse(std::string_view what, const YAML::Mark& mark) {
  Node where;
  where.place = place_of(mark);
  throw Error(ErrorKind::InvalidData, at(what, where));
}

// Builds the tree from events, refusing what a library never needs and a hostile file could abuse.
class Builder : public YAML::EventHandler {
 public:
  // Set by complete once the outermost node of the document finishes; stays empty when the
  // document held no node at all.
  std::optional<Node> root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    no_anchor(anchor, mark);
    Node n;
    n.place = place_of(mark);
    complete(std::move(n));
  }
  // Refused at the alias itself, so no shared node is ever copied into the tree.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse("aliases are not accepted", mark); }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    no_anchor(anchor, mark);
    // yaml-cpp gives an untagged unquoted scalar the tag "?", so only such scalars are marked
    // plain and may later read as integers.
    Node n = Node::scalar(value, tag == "?");
    n.place = place_of(mark);
    // The library reads some UTF-8 files into values that are not (a NUL before "N" in a plain
    // scalar becomes the lone byte 0x85); such a value could never be written back readably.
    if (!util::is_utf8(value)) throw Error(ErrorKind::InvalidData, at("a value that is not UTF-8 text", n));
    complete(std::move(n));
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Node::sequence(), anchor, mark);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(Node::mapping(), anchor, mark);
  }
  void OnMapEnd() override { close(); }
  void OnAnchor(const YAML::Mark& mark, const std::string&) override { refuse("anchors are not accepted", mark); }

 private:
  // An open collection; for a mapping, `key` holds a finished key until its value arrives.
  struct Frame {
    Node node;
    std::optional<Node> key;
  };
  // Open collections, innermost last; its size is the current nesting depth.
  std::vector<Frame> stack_;

  static void no_anchor(YAML::anchor_t anchor, const YAML::Mark& mark) {
    if (anchor != YAML::NullAnchor) refuse("anchors are not accepted", mark);
  }
  void open(Node n, YAML::anchor_t anchor, const YAML::Mark& mark) {
    no_anchor(anchor, mark);
    // With 32 frames already open, the next start would be the 33rd level and is refused; the
    // message repeats kMaxDepth's value.
    if (stack_.size() >= kMaxDepth) refuse("nesting deeper than 32 levels", mark);
    n.place = place_of(mark);
    stack_.push_back(Frame{std::move(n), std::nullopt});
  }
  // The finished collection is moved out before the pop, then handed to complete so that it joins
  // its parent or becomes the root.
  void close() {
    Node n = std::move(stack_.back().node);
    stack_.pop_back();
    complete(std::move(n));
  }
  // Inside a mapping, nodes alternate key then value. For "a: [1]", the scalar a waits in `key`,
  // the sequence opens and takes 1, and on its close the pair (a, [1]) is added.
  void complete(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.kind == Node::Kind::sequence) {
      top.node.items.push_back(std::move(n));
    } else if (!top.key) {
      top.key = std::move(n);
    } else {
      top.node.members.emplace_back(std::move(*top.key), std::move(n));
      top.key.reset();
    }
  }
};

// ---- Writing -------------------------------------------------------------------------------

bool is_reserved_word(std::string_view s) {
  // The longest word, "false", has five letters, which is why anything longer is rejected at once.
  // Matching is case-blind, so "True" and "NULL" count too.
  static constexpr std::array<std::string_view, 10> words = {"y",     "n",  "yes", "no",   "true",
                                                             "false", "on", "off", "null", "nan"};
  if (s.size() > 5) return false;
  std::string lower;
  // Only ASCII capitals are lowered, by adding 32.
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (std::string_view w : words) {
    if (lower == w) return true;
  }
  return false;
}

// Plain only when it cannot read back as anything but this text: a letter first, no blank at
// either end, nothing that ends a plain scalar or starts a comment, no control or special space.
bool can_be_plain(std::string_view s) {
  if (s.empty() || is_reserved_word(s)) return false;
  const unsigned char first = static_cast<unsigned char>(s.front());
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  // A trailing blank would be trimmed on reading, and a trailing colon would read as a key.
  if (s.back() == ' ' || s.back() == ':') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // ": " inside the text would split it into a key and a value.
    if (c == ':' && i + 1 < s.size() && s[i + 1] == ' ') return false;
    // i is at least 1 here, because the first byte was already checked to be a letter.
    if (c == '#' && s[i - 1] == ' ') return false;
    // U+0085, U+00A0, U+2028, U+2029, U+FEFF: spaces and breaks a reader may treat apart.
    if (c == 0xc2 && i + 1 < s.size() && (s[i + 1] == '\x85' || s[i + 1] == '\xa0')) return false;
    if (c == 0xe2 && s.substr(i, 3) == "\xe2\x80\xa8") return false;
    if (c == 0xe2 && s.substr(i, 3) == "\xe2\x80\xa9") return false;
    if (c == 0xef && s.substr(i, 3) == "\xef\xbb\xbf") return false;
  }
  return true;
}

// Writes a double-quoted scalar. Quotes, backslashes and the named controls get short escapes,
// other control bytes get \xHH (byte 0x01 gives "\x01"), and other bytes pass through.
void put_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c == 0xc2 && i + 1 < s.size() && s[i + 1] == '\x85') {
      out += "\\u0085";
      ++i;
    } else if (c == 0xe2 && (s.substr(i, 3) == "\xe2\x80\xa8" || s.substr(i, 3) == "\xe2\x80\xa9")) {
      // The third byte tells U+2028 from U+2029; i then skips past both continuation bytes.
      out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == 0xef && s.substr(i, 3) == "\xef\xbb\xbf") {
      out += "\\uFEFF";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// A node marked plain, such as one from Node::integer, is written as it stands. Other text is
// written plain only when can_be_plain allows it, otherwise it is quoted.
void put_scalar(std::string& out, const Node& n) {
  if (n.kind == Node::Kind::null) {
    out += "null";
  } else if (n.plain || can_be_plain(n.text)) {
    out += n.text;
  } else {
    put_quoted(out, n.text);
  }
}

void put_indent(std::string& out, std::size_t indent) { out.append(indent, ' '); }

// Only non-empty collections take block layout; empty ones are written inline as [] or {}.
bool is_block(const Node& n) {
  return (n.kind == Node::Kind::sequence && !n.items.empty()) || (n.kind == Node::Kind::mapping && !n.members.empty());
}

void put_inline(std::string& out, const Node& n) {
  if (n.kind == Node::Kind::sequence) {
    out += "[]";
  } else if (n.kind == Node::Kind::mapping) {
    out += "{}";
  } else {
    put_scalar(out, n);
  }
}

// Declared ahead because put_value_after_key and put_block call each other.
void put_block(std::string& out, const Node& n, std::size_t indent, bool first_inline);

// A value after "key:" or "- ": inline when scalar or empty, else on the following lines.
void put_value_after_key(std::string& out, const Node& v, std::size_t indent) {
  if (!is_block(v)) {
    out += ' ';
    put_inline(out, v);
    out += '\n';
  } else {
    out += '\n';
    put_block(out, v, indent + 2, false);
  }
}

// first_inline means the mapping's first key goes on a line already started by "- ", so it gets no
// indent. The item {a: 1, b: 2} at indent 0 gives "- a: 1" and then "  b: 2".
void put_block(std::string& out, const Node& n, std::size_t indent, bool first_inline) {
  if (n.kind == Node::Kind::mapping) {
    bool first = true;
    for (const auto& [k, v] : n.members) {
      if (!(first && first_inline)) put_indent(out, indent);
      first = false;
      put_scalar(out, k);
      out += ':';
      put_value_after_key(out, v, indent);
    }
  } else {
    bool first = true;
    for (const Node& item : n.items) {
      if (!(first && first_inline)) put_indent(out, indent);
      first = false;
      out += '-';
      // Only a non-empty mapping shares the dash line; a non-empty sequence goes to the following
      // lines through put_value_after_key.
      if (item.kind == Node::Kind::mapping && !item.members.empty()) {
        out += ' ';
        put_block(out, item, indent + 2, true);
      } else {
        put_value_after_key(out, item, indent);
      }
    }
  }
}

}  // namespace

Node Node::scalar(std::string text, bool plain) {
  Node n;
  n.kind = Kind::scalar;
  n.text = std::move(text);
  n.plain = plain;
  return n;
}

// The key is stored as a scalar with plain false, so the writer decides its quoting. The returned
// reference lasts only until members next grows.
Node& Node::put(std::string key, Node value) {
  members.emplace_back(scalar(std::move(key)), std::move(value));
  return members.back().second;
}

std::string at(std::string_view what, const Node& node) {
  std::string out(what);
  if (node.place) {
    out += " at line " + std::to_string(node.place->line) + ", column " + std::to_string(node.place->column);
  }
  return out;
}

// Empty input or input with no document yields a null node. yaml-cpp parse errors become
// InvalidData, with their place when the mark has one.
Node read_yaml(std::string_view text) {
  std::istringstream in{std::string(text)};
  Builder builder;
  try {
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(builder)) return Node{};
    // A separate builder reads a possible second document, only to find where it starts for the
    // error.
    Builder second;
    if (parser.HandleNextDocument(second)) {
      Node where;
      if (second.root) where.place = second.root->place;
      throw Error(ErrorKind::InvalidData, at("a second document", where));
    }
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) throw Error(ErrorKind::InvalidData, e.msg);
    Node where;
    where.place = place_of(e.mark);
    throw Error(ErrorKind::InvalidData, at(e.msg, where));
  }
  // A document without any node reads as null.
  return builder.root.value_or(Node{});
}

std::string write_yaml(const Node& root) {
  std::string out;
  // A scalar or empty root goes on a single line.
  if (!is_block(root)) {
    put_inline(out, root);
    out += '\n';
    return out;
  }
  put_block(out, root, 0, false);
  return out;
}

}  // namespace kestle::sources::tree
