/*
 * Renders the text's lines into the XHTML body shared by both exports, and resolves figure images
 * from the project store. image_item runs first and decides, per image digest, whether a figure
 * becomes a data: URL, an archive file or absent. BodyWriter then walks the text line by line,
 * keeping open-list, pending page-break, heading-level and footnote state across lines. From that
 * it emits paragraphs, headings, lists, figures and scene breaks, and appends the collected
 * footnotes as one endnote section at the end. Warnings added through warn_once collapse repeats
 * into one.
 */
#include "export/html_body.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "base/media.hpp"
#include "base/util.hpp"
#include "export/html_style.hpp"
#include "model/canonical.hpp"
#include "model/store.hpp"

namespace kestle::html {

namespace im = inline_marks;

namespace {

// Appends the text with the entities of `attribute` or element content. Works on bytes: every
// character acted on is ASCII or U+FFFE/U+FFFF, whose UTF-8 forms no other character contains.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Quotes become entities only in attributes; in element content they stay literal. "a<b" gives
    // "a&lt;b" in both forms.
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += attribute ? "&quot;" : "\"";
        continue;
      case '\'':
        out += attribute ? "&#39;" : "'";
        continue;
      default:
        break;
    }
    // Other C0 control bytes are dropped; tab, newline and carriage return are kept.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;  // XML 1.0 cannot hold them
    // Both following bytes must be present; a sequence cut short at the end of the text is copied
    // unchanged.
    if (u == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      i += 2;  // U+FFFE, U+FFFF
      continue;
    }
    out += c;
  }
}

// Compares exact text, scanning the list; the order of first appearance is kept.
void warn_once(std::vector<std::string>& warnings, std::string text) {
  if (!util::list_contains(warnings, text)) warnings.push_back(std::move(text));
}

// The first twelve characters of a digest, used to name figures in warnings and placeholders.
std::string_view short_digest(std::string_view digest) { return digest.substr(0, 12); }

bool blank(std::string_view text) { return canonical::detail::trim_white(text).empty(); }

// The first n characters of a text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  // Advances by whole characters as util::next_char steps, so a character is never split; a
  // shorter text is returned whole.
  for (std::size_t k = 0; k < n && at < text.size(); ++k) at = util::next_char(text, at).second;
  return text.substr(0, at);
}

// Text runs as they are, a break as a blank, a figure as its alt text, a note as its plain text,
// no citations; trimmed.
std::string heading_plain_text(const std::vector<im::InlineNode>& nodes) {
  std::string out;
  for (const im::InlineNode& node : nodes) {
    if (const auto* t = std::get_if<im::Text>(&node.value)) {
      out += t->text;
    } else if (std::holds_alternative<im::LineBreak>(node.value)) {
      out += ' ';
    } else if (const auto* f = std::get_if<im::Figure>(&node.value)) {
      out += f->alt;
    } else if (const auto* n = std::get_if<im::Note>(&node.value)) {
      im::flatten(n->children, out, true);
    }
  }
  return std::string(canonical::detail::trim_white(out));
}

enum class ListKind { Unordered, Ordered };

std::string_view open_tag(ListKind k) { return k == ListKind::Ordered ? "<ol>\n" : "<ul>\n"; }
std::string_view close_tag(ListKind k) { return k == ListKind::Ordered ? "</ol>\n" : "</ul>\n"; }

// The writer's state across the lines of one text.
class BodyWriter {
 public:
  BodyWriter(const presentation::HtmlSettings& settings, const HtmlImages& images)
      : settings_(settings), images_(images), classes_(css_classes(settings.looks)) {}

  // Splits at each newline: "a\n" yields two lines, "a" and an empty one, and an empty text yields
  // none. Lines are numbered from 0, the index the looks are looked up by.
  HtmlBody write(std::string_view text) {
    if (!text.empty()) {
      std::size_t index = 0;
      std::size_t at = 0;
      while (true) {
        const std::size_t end = text.find('\n', at);
        line(index++, text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
      }
    }
    // Lists still open at the end are closed before the endnotes, which must sit outside them.
    close_lists();
    if (!notes_.empty()) {
      out_.html += "<section class=\"footnotes\" role=\"doc-endnotes\">\n<hr />\n<ol>\n";
      for (const std::string& note : notes_) out_.html += note;
      out_.html += "</ol>\n</section>\n";
    }
    finish_warnings();
    return std::move(out_);
  }

 private:
  void line(std::uint64_t i, std::string_view text) {
    // A line that is exactly a form feed writes nothing; it only sets the flag that the next block
    // calling take_page_break consumes.
    if (text == "\f") {
      page_break_ = true;
      return;
    }
    std::vector<std::string> base = base_classes(i);
    // An empty line is a scene break, drawn as <hr>.
    if (text.empty()) {
      std::vector<std::string> cls{"scene-break"};
      if (take_page_break()) cls.emplace_back("page-break");
      out_.html += "<hr" + class_attribute(cls) + " />\n";
      return;
    }
    const canonical::ParaInput para = canonical::parse_line(text);
    // Any line that is not a list item ends all open lists.
    if (!para.item) close_lists();
    if (para.item) {
      list_item(i, para, std::move(base));
    } else if (para.level == 0) {
      body_paragraph(para.text, base);
    } else {
      heading(i, para, std::move(base));
    }
  }

  // Returns the pending break and clears it, so only one block gets the class.
  bool take_page_break() { return std::exchange(page_break_, false); }

  const presentation::Look* look_at(std::uint64_t i) const {
    auto it = settings_.looks.looks.find(i);
    return it == settings_.looks.looks.end() ? nullptr : &it->second;
  }

  // Adds an alignment class whenever the look sets one. A face class is added only when the face
  // covers the whole paragraph and css_classes made a class for it.
  std::vector<std::string> base_classes(std::uint64_t i) const {
    std::vector<std::string> cls;
    const presentation::Look* look = look_at(i);
    if (look == nullptr) return cls;
    if (look->align) cls.push_back("align-" + std::string(presentation::align_name(*look->align)));
    if (look->face && look->face->whole) {
      auto face = classes_.faces.find(look->face->name);
      if (face != classes_.faces.end()) cls.push_back(face->second);
    }
    return cls;
  }

  void add_space_after(std::uint64_t i, std::vector<std::string>& cls) const {
    const presentation::Look* look = look_at(i);
    // Zero spacing adds no class; 12 gives "space-after-12".
    if (look != nullptr && look->space_after && *look->space_after != 0) {
      cls.push_back("space-after-" + std::to_string(*look->space_after));
    }
  }

  // ---- Blocks ----

  void body_paragraph(std::string_view text, const std::vector<std::string>& base) {
    // Figures split the paragraph: text around them becomes <p> runs and each figure its own
    // <figure> block, since a figure cannot sit inside a paragraph. "a [fig] b" gives <p>a</p>, a
    // <figure>, then <p>b</p>.
    std::vector<im::InlineNode> nodes = im::parse(text, true);
    bool first = true;
    auto segment_classes = [&] {
      std::vector<std::string> cls = base;
      // Only the first segment, text or figure, takes the pending page break.
      if (first && take_page_break()) cls.emplace_back("page-break");
      first = false;
      return cls;
    };
    std::size_t run_start = 0;
    auto flush_run = [&](std::size_t end) {
      if (end == run_start) return;
      std::string markup;
      for (std::size_t k = run_start; k < end; ++k) render_node(nodes[k], markup);
      // Classes are taken before the blank check below, so a skipped run still counts as the first
      // segment. A run of only line breaks and white space writes nothing.
      const std::vector<std::string> cls = segment_classes();
      if (markup.find("<br />") != std::string::npos && blank(util::str_replace(markup, "<br />", ""))) return;
      out_.html += "<p" + class_attribute(cls) + " dir=\"auto\">" + markup + "</p>\n";
    };
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      if (const auto* f = std::get_if<im::Figure>(&nodes[k].value)) {
        flush_run(k);
        run_start = k + 1;
        figure_block(*f, segment_classes(), out_.html);
      }
    }
    flush_run(nodes.size());
  }

  void heading(std::uint64_t i, const canonical::ParaInput& para, std::vector<std::string> cls) {
    const std::string level = std::to_string(para.level);
    const std::vector<im::InlineNode> nodes = im::parse(para.text, true);
    const presentation::Look* look = look_at(i);
    // Front-matter headings get no id, no level checks and no navigation entry, and they leave
    // last_level_ unchanged.
    if (look != nullptr && look->front.value_or(false)) {
      if (take_page_break()) cls.emplace_back("page-break");
      cls.emplace_back("front");
      add_space_after(i, cls);
      std::string content;
      // Front matter is dressing: its pictures are neither counted nor reported missing.
      for (const im::InlineNode& node : nodes) render_node(node, content);
      out_.html += "<h" + level + class_attribute(cls) + " dir=\"auto\">" + content + "</h" + level + ">\n";
      return;
    }
    const std::string plain = heading_plain_text(nodes);
    const std::string excerpt(first_chars(plain, 40));
    // Only numbered headings reach these checks. Levels 1 then 3 warn of a jump; 1 then 2, or 3
    // then 1, do not.
    if (!last_level_ && para.level != 1) {
      warn_once(out_.warnings, "the first heading is level " + level + ", not level 1 (\"" + excerpt + "\")");
    } else if (last_level_ && para.level > *last_level_ + 1) {
      warn_once(out_.warnings, "heading level jumps from " + std::to_string(*last_level_) + " to " + level + " (\"" +
                                   excerpt + "\"); assistive technology reads that as a missing level");
    }
    // Ids number the navigation headings from h1 in order, matching their entries in
    // out_.headings.
    const std::string id = "h" + std::to_string(out_.headings.size() + 1);
    if (take_page_break()) cls.emplace_back("page-break");
    add_space_after(i, cls);
    std::string content;
    std::string captions;
    for (const im::InlineNode& node : nodes) {
      render_node(node, content);
      if (const auto* f = std::get_if<im::Figure>(&node.value)) {
        ++out_.figures;
        if (!images_.sources.contains(f->hash)) missing_.insert(f->hash);
        // Titles cannot sit inside the heading, so they follow it as caption paragraphs.
        if (f->title) captions += "<p class=\"figure-caption\" dir=\"auto\">" + caption(*f->title) + "</p>\n";
      }
    }
    out_.html += "<h" + level + " id=\"" + id + "\"" + class_attribute(cls) + " dir=\"auto\">" + content + "</h" +
                 level + ">\n" + captions;
    // An empty plain title still gets a navigation label.
    out_.headings.push_back({id, plain.empty() ? "Untitled section" : plain, para.level});
    last_level_ = para.level;
  }

  void list_item(std::uint64_t i, const canonical::ParaInput& para, std::vector<std::string> cls) {
    // An item at depth d needs d + 1 open lists. Ordered depth 0, unordered depth 1, then depth 0
    // give <ol><li>a<ul><li>b</li></ul></li><li>c, and so on.
    const std::size_t want = para.item->depth + 1;
    const ListKind kind = para.item->ordered ? ListKind::Ordered : ListKind::Unordered;
    std::string& html = out_.html;
    while (lists_.size() > want) close_innermost();
    if (lists_.size() == want) {
      if (item_open_) html += "</li>";
      item_open_ = false;
      // A kind change at the same depth closes the list and opens the other kind; the parent item,
      // if any, stays open to hold it.
      if (lists_.back() != kind) {
        html += close_tag(lists_.back());
        lists_.pop_back();
        item_open_ = !lists_.empty();
      }
    }
    while (lists_.size() < want) {
      // A list opened where no item is open gets a bare <li> to hold it, so skipping depths still
      // nests lists inside items.
      if (!lists_.empty() && !item_open_) html += "<li>";
      html += open_tag(kind);
      lists_.push_back(kind);
      item_open_ = false;
    }
    // The marker class depends on both the paragraph index and the item's depth.
    if (const presentation::Marker* marker = presentation::look_for(settings_.looks, i, para.item->depth)) {
      auto found = classes_.markers.find(*marker);
      if (found != classes_.markers.end()) cls.push_back(found->second.name);
    }
    html += "<li" + class_attribute(cls) + " dir=\"auto\">";
    for (const im::InlineNode& node : im::parse(para.text, true)) render_node(node, html);
    // The item stays open so a deeper item can nest inside it; the next item or a list close ends
    // it.
    item_open_ = true;
  }

  // Closes the innermost list; the item that holds it is open afterwards.
  void close_innermost() {
    if (item_open_) out_.html += "</li>";
    out_.html += close_tag(lists_.back());
    lists_.pop_back();
    item_open_ = true;
  }

  void close_lists() {
    while (!lists_.empty()) close_innermost();
    // No list remains, so there is no holding item left open.
    item_open_ = false;
  }

  // ---- Inline markup ----

  void render_node(const im::InlineNode& node, std::string& out) {
    if (const auto* t = std::get_if<im::Text>(&node.value)) {
      // Tags open as strong, em, s, u and close in reverse, so they nest properly.
      if (t->style.bold) out += "<strong>";
      if (t->style.italic) out += "<em>";
      if (t->style.strike) out += "<s>";
      if (t->style.underline) out += "<u>";
      append_escaped(out, t->text, false);
      if (t->style.underline) out += "</u>";
      if (t->style.strike) out += "</s>";
      if (t->style.italic) out += "</em>";
      if (t->style.bold) out += "</strong>";
    } else if (std::holds_alternative<im::LineBreak>(node.value)) {
      out += "<br />";
    } else if (const auto* c = std::get_if<im::Citation>(&node.value)) {
      // Citations render as empty spans carrying only data attributes.
      out += "<span class=\"citation\" data-key=\"";
      append_escaped(out, c->key, true);
      out += '"';
      if (c->locator) {
        out += " data-locator=\"";
        append_escaped(out, *c->locator, true);
        out += '"';
      }
      out += "></span>";
    } else if (const auto* n = std::get_if<im::Note>(&node.value)) {
      // note() assigns the number first; the reference links to #fnN, and the note's back-link
      // returns to fnrefN.
      const std::string number = std::to_string(note(*n));
      out += "<sup class=\"footnote-ref\"><a href=\"#fn" + number + "\" id=\"fnref" + number +
             "\" role=\"doc-noteref\">" + number + "</a></sup>";
    } else if (const auto* f = std::get_if<im::Figure>(&node.value)) {
      if (images_.sources.contains(f->hash)) {
        img(*f, out);
      } else {
        // A figure with no source becomes bracketed text naming its alt, or its short digest.
        append_escaped(out, "[image not in this copy of the store: " + label(*f) + "]", false);
      }
    }
  }

  std::string caption(const std::string& text) {
    std::string out;
    for (const im::InlineNode& node : im::parse(text, false)) render_node(node, out);
    return out;
  }

  // Blank alt text falls back to the short digest.
  static std::string label(const im::Figure& f) { return blank(f.alt) ? std::string(short_digest(f.hash)) : f.alt; }

  void img(const im::Figure& f, std::string& out) {
    out += "<img src=\"";
    append_escaped(out, images_.sources.at(f.hash).src, true);
    out += "\" alt=\"";
    append_escaped(out, f.alt, true);
    out += "\" />";
    // The alt attribute is still written, empty, and a warning names the figure; package_opf
    // searches for this warning's wording.
    if (blank(f.alt)) {
      warn_once(out_.warnings, "figure " + std::string(short_digest(f.hash)) +
                                   " has no description, so a reader who cannot see it is told nothing");
    }
  }

  void figure_block(const im::Figure& f, const std::vector<std::string>& cls, std::string& out) {
    // Counted whether or not the image is available; missing ones are recorded for
    // finish_warnings.
    ++out_.figures;
    out += "<figure" + class_attribute(cls) + ">\n";
    if (images_.sources.contains(f.hash)) {
      img(f, out);
    } else {
      missing_.insert(f.hash);
      out += "<p class=\"missing-image\">";
      append_escaped(out, "[image not in this copy of the store: " + label(f) + "]", false);
      out += "</p>";
    }
    if (f.title) out += "\n<figcaption dir=\"auto\">" + caption(*f.title) + "</figcaption>";
    out += "\n</figure>\n";
  }

  // Numbers the note before rendering it, so the notes it holds come after it.
  std::size_t note(const im::Note& n) {
    // The slot is reserved before the children render, so a note inside note 1 gets 2. The
    // finished markup is stored by index, because nested calls may have appended slots after this
    // one.
    notes_.emplace_back();
    const std::size_t number = notes_.size();
    std::string paragraphs;
    std::string current;
    for (const im::InlineNode& node : n.children) {
      if (const auto* f = std::get_if<im::Figure>(&node.value)) {
        // Figures inside a note break its text into paragraphs, as in body_paragraph.
        if (!current.empty()) paragraphs += "<p dir=\"auto\">" + std::exchange(current, {}) + "</p>\n";
        figure_block(*f, {}, paragraphs);
      } else {
        render_node(node, current);
      }
    }
    const std::string id = std::to_string(number);
    // The back-link goes at the end of the last paragraph, which holds only the link when the note
    // ends in a figure.
    current += "<a href=\"#fnref" + id + "\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9</a>";
    paragraphs += "<p dir=\"auto\">" + current + "</p>\n";
    notes_[number - 1] = "<li id=\"fn" + id + "\">" + paragraphs + "</li>\n";
    return number;
  }

  // ---- Warnings ----

  void finish_warnings() {
    // missing_ is a set, so each digest comes out once, in sorted order.
    out_.missing_images.assign(missing_.begin(), missing_.end());
    for (const std::string& d : out_.missing_images) {
      warn_once(out_.warnings, "figure " + std::string(short_digest(d)) +
                                   " is not in this copy of the store; replacement text was written in its place");
    }
    for (std::string& w : presentation::unplaced_warnings(settings_.looks)) warn_once(out_.warnings, std::move(w));
    for (const std::string& w : classes_.warnings) warn_once(out_.warnings, w);
    const auto partial = presentation::face_passages(settings_.looks);
    if (!partial.empty()) {
      // One passage gives "1 paragraph carries", three give "3 paragraphs carry"; only the first
      // passage's face is named.
      const bool one = partial.size() == 1;
      warn_once(out_.warnings, std::to_string(partial.size()) + " paragraph" + (one ? "" : "s") + " carr" +
                                   (one ? "ies" : "y") + " a typeface (" + std::string(partial.front().second) +
                                   ") over only part of its text; that is a range and this export sets faces "
                                   "per paragraph, so those passages are set in the body face");
    }
  }

  // These are references, so the writer must not outlive the settings and images; write_body uses
  // it only as a temporary.
  const presentation::HtmlSettings& settings_;
  const HtmlImages& images_;
  // Built once from the looks; it supplies face and marker class names and its own warnings.
  const CssClasses classes_;
  HtmlBody out_;
  std::vector<ListKind> lists_;
  bool item_open_ = false;
  bool page_break_ = false;
  std::optional<std::size_t> last_level_;  // of the last numbered heading
  std::vector<std::string> notes_;         // entries by number - 1
  std::set<std::string> missing_;
};

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  append_escaped(out, text, false);
  return out;
}

std::string escape_attribute(std::string_view text) {
  std::string out;
  append_escaped(out, text, true);
  return out;
}

HtmlImages image_item(const std::filesystem::path& project, std::span<const im::Figure> figures, bool embed) {
  // Only these five types are carried; the second member is the file extension used in archive
  // paths.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {{"image/png", "png"},
                                                                             {"image/jpeg", "jpg"},
                                                                             {"image/gif", "gif"},
                                                                             {"image/webp", "webp"},
                                                                             {"image/svg+xml", "svg"}};
  HtmlImages out;
  const store::Store store{project};
  for (const im::Figure& f : figures) {
    // Each digest is fetched once, however many figures share it.
    if (out.sources.contains(f.hash)) continue;
    std::string bytes;
    try {
      bytes = store::get(store, f.hash);
    } catch (const std::exception&) {
      continue;  // the body reports it as missing
    }
    const std::string type = util::image_mime_type(bytes);
    const auto known = std::find_if(std::begin(kTypes), std::end(kTypes), [&](auto t) { return t.first == type; });
    // An unsupported type is warned about and left out of sources, so the body treats it as
    // missing too and writes replacement text.
    if (known == std::end(kTypes)) {
      out.warnings.push_back("figure " + std::string(short_digest(f.hash)) +
                             " is not an image format EPUB can carry (" + type +
                             "); replacement text was written in its place");
      continue;
    }
    if (embed) {
      // In the embedded form the path is empty, so export_epub and package_opf skip the image.
      out.sources.emplace(f.hash,
                          HtmlImage{"data:" + type + ";base64," + util::base64_encode(bytes), std::nullopt, type});
    } else {
      // In the archive form, src and path are the same relative path, such as images/ followed by
      // the digest and .png, beside the EPUB documents.
      std::string path = "images/" + f.hash + "." + std::string(known->second);
      out.sources.emplace(f.hash, HtmlImage{path, path, type});
      out.image_bytes.emplace(f.hash, std::move(bytes));
    }
  }
  return out;
}

HtmlBody write_body(std::string_view text, const presentation::HtmlSettings& settings, const HtmlImages& images) {
  return BodyWriter(settings, images).write(text);
}

}  // namespace kestle::html
