/*
 * Turns a document's canonical text into WordprocessingML paragraphs, plus footnote paragraphs,
 * for a DOCX export. body() builds a Writer that splits the text at newlines and writes one
 * paragraph per line. It counts lines in para_ so the per-paragraph looks of the settings' placed
 * sheet can be found by index. A form-feed line becomes a page-break paragraph and an empty line
 * becomes a scene break. Inline nodes become runs, drawings, footnote references and citation
 * fields, and footnote text is collected into the Body as it is met. Citation fields take their
 * runs from a per-thread queue that fill_citation_queue fills beforehand. List paragraphs use
 * numbering ids from number_markers.
 */
#include "export/docx_body.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include "export/docx_out.hpp"
#include "model/canonical.hpp"
#include "sources/citations.hpp"

namespace kestle::docx_out {
namespace {

using inline_marks::InlineNode;
using inline_marks::InlineStyle;

// The line is an exact 20 twips and the mark is 2 half-points, so the break paragraph itself takes
// almost no height on the new page.
constexpr std::string_view kPageBreakParagraph =
    "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
    "w:lineRule=\"exact\"/><w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr></w:pPr></w:p>";
constexpr std::string_view kFlushParagraph = "<w:p><w:pPr><w:ind w:firstLine=\"0\"/></w:pPr></w:p>";
constexpr std::string_view kLineBreak = "<w:r><w:br/></w:r>";
// The braces are replaced by at most the first 12 characters of the image's digest.
constexpr std::string_view kPlaceholder = "[image not in this copy of the store: {}]";

using QueueKey = std::pair<std::string, std::optional<std::string>>;
// Per thread, so exports running at once on other workers never share it; cleared by every export.
thread_local std::map<QueueKey, std::deque<sources::Runs>> citation_queue;

std::string footnote_reference(std::size_t id) {
  return "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign w:val=\"superscript\"/></w:rPr>"
         "<w:footnoteReference w:id=\"" +
         std::to_string(id) + "\"/></w:r>";
}

// Justify maps to WordprocessingML's "both"; any value outside the four cases falls back to left.
std::string_view align_value(presentation::Align a) {
  switch (a) {
    case presentation::Align::Left:
      return "left";
    case presentation::Align::Center:
      return "center";
    case presentation::Align::Right:
      return "right";
    case presentation::Align::Justify:
      return "both";
  }
  return "left";
}

std::string placeholder(std::string_view digest) {
  std::string text(kPlaceholder);
  return text.replace(text.find("{}"), 2, digest.substr(0, 12));
}

// Writes the whole body in one pass. para_ counts every line, page breaks and empty lines
// included, because looks are keyed by that index. after_heading_ and after_page_break_ carry
// state from one line to the next.
class Writer {
 public:
  Writer(const presentation::DocxSettings& s, const PlacedImages& images, const Numbering& numbering)
      : s_(s), images_(images), numbering_(numbering) {}

  // Empty text gives no paragraphs at all. "a\n" gives two lines: "a", then an empty line that
  // becomes a scene break.
  Body take(std::string_view text) {
    if (!text.empty()) {
      std::size_t start = 0;
      while (true) {
        const std::size_t end = text.find('\n', start);
        line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        ++para_;
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
    // The body is moved out, so a second take on the same writer returns an empty body.
    return std::move(out_);
  }

 private:
  enum class Where { body, caption, note };

  const presentation::Look* look() const {
    auto it = s_.looks.looks.find(para_);
    return it == s_.looks.looks.end() ? nullptr : &it->second;
  }

  void line(std::string_view l) {
    // Only a line holding just a form feed is a page break. The flag lets a chapter heading that
    // follows it skip its own page break.
    if (l == "\f") {
      out_.xml += kPageBreakParagraph;
      after_page_break_ = true;
      return;
    }
    if (l.empty()) {
      // The scene break text is centred with no first-line indent. Without one, the line becomes
      // an empty flush paragraph.
      if (s_.scene_break) {
        out_.xml += "<w:p><w:pPr><w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr>" +
                    run(*s_.scene_break, {}, false) + "</w:p>";
      } else {
        out_.xml += kFlushParagraph;
      }
      after_page_break_ = false;
      return;
    }
    text_paragraph(l);
    after_page_break_ = false;
  }

  void text_paragraph(std::string_view l) {
    const canonical::ParaInput p = canonical::parse_line(l);
    const bool rtl = is_rtl(p.text);
    const presentation::Look* lk = look();
    // A look's face applies only when it covers the whole paragraph.
    const std::string* face = lk && lk->face && lk->face->whole ? &lk->face->name : nullptr;

    std::string runs;
    std::vector<std::string> placeholders;
    std::vector<std::string> captions;
    emit(inline_marks::parse(p.text, true), rtl, face, Where::body, runs, placeholders, &captions);
    // Placeholders for missing images go in italics at the end of the paragraph, not where the
    // figure stood.
    for (const std::string& t : placeholders) runs += run(t, InlineStyle{.italic = true}, false);

    out_.xml += paragraph_props(props(p, lk, rtl), runs);
    // A heading whose look asks for space after gets that many empty flush paragraphs.
    if (p.level > 0 && lk && lk->space_after) {
      for (int i = 0; i < *lk->space_after; ++i) out_.xml += kFlushParagraph;
    }
    for (const std::string& c : captions) caption_paragraph(c);
    // A caption paragraph after a heading means the next paragraph no longer counts as following
    // the heading.
    after_heading_ = p.level > 0 && captions.empty();
  }

  ParaProps props(const canonical::ParaInput& p, const presentation::Look* lk, bool rtl) const {
    ParaProps pp;
    const bool front = lk && lk->front.value_or(false);
    const std::optional<presentation::Align> look_align = lk ? lk->align : std::nullopt;
    if (p.level > 0) {
      pp.style = "Heading" + std::to_string(p.level);
      if (s_.heading_before_pt || s_.heading_after_pt) {
        ParaProps::Spacing sp;
        // Points become twips at 20 each: 12 pt gives 240.
        if (s_.heading_before_pt) sp.before = round_to_int(*s_.heading_before_pt * 20);
        if (s_.heading_after_pt) sp.after = round_to_int(*s_.heading_after_pt * 20);
        pp.spacing = sp;
      }
      // Front matter headings get outline level 9, which Word treats as body text.
      pp.outline_9 = front;
      // When chapters start new pages, a level-1 heading that is front matter or comes right after
      // a form-feed paragraph is marked not to break again.
      pp.no_page_break = s_.chapter_page_break && p.level == 1 && (front || after_page_break_);
      pp.align = p.level == 1 && s_.center_chapters && !front ? std::optional(presentation::Align::Center) : look_align;
    } else {
      // Scene-mark centring applies only to non-list paragraphs whose plain text is a scene break,
      // and only when the setting is on.
      const bool scene_mark =
          s_.center_scene_marks && !p.item && docx::is_scene_break(inline_marks::plain_text(p.text));
      if (scene_mark && !front) {
        pp.first_line = 0;
        pp.align = presentation::Align::Center;
      } else {
        // Zero indent goes to front matter, and to the first paragraph after a heading when
        // indenting after headings is off.
        if (front || (after_heading_ && !s_.indent_after_heading)) pp.first_line = 0;
        pp.align = look_align;
      }
    }
    if (p.item) {
      pp.list = p.item->ordered;
      pp.level = p.item->depth;
      // Without a look's marker, num_id stays unset and paragraph_props uses its default ids.
      if (const presentation::Marker* m = presentation::look_for(s_.looks, para_, p.item->depth)) {
        pp.num_id = numbering_.id_of(*m);
      }
    }
    pp.bidi = rtl;
    return pp;
  }

  void caption_paragraph(const std::string& caption) {
    const bool rtl = is_rtl(caption);
    std::string runs;
    std::vector<std::string> none;
    emit(inline_marks::parse(caption, true), rtl, nullptr, Where::caption, runs, none, nullptr);
    out_.xml += std::string("<w:p><w:pPr><w:pStyle w:val=\"Caption\"/>") + (rtl ? "<w:bidi/>" : "") +
                "<w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr>" + runs + "</w:p>";
  }

  // The runs of a node list. Pictures inside a caption are dropped; a caption met in a note is
  // written in place, one met in the body is held back for a caption paragraph.
  void emit(const std::vector<InlineNode>& nodes, bool rtl, const std::string* face, Where where, std::string& runs,
            std::vector<std::string>& placeholders, std::vector<std::string>* captions) {
    for (const InlineNode& node : nodes) {
      if (const auto* t = std::get_if<inline_marks::Text>(&node.value)) {
        runs += run(t->text, t->style, rtl, face);
      } else if (std::holds_alternative<inline_marks::LineBreak>(node.value)) {
        runs += kLineBreak;
      } else if (const auto* c = std::get_if<inline_marks::Citation>(&node.value)) {
        runs += citation_field(c->key, c->locator, rtl);
      } else if (const auto* n = std::get_if<inline_marks::Note>(&node.value)) {
        runs += footnote_reference(footnote(n->children));
      } else if (const auto* f = std::get_if<inline_marks::Figure>(&node.value)) {
        // Pictures are dropped inside captions. Drawing ids rise by one for each placed image
        // across the whole body.
        if (where == Where::caption) continue;
        if (auto it = images_.find(f->hash); it != images_.end()) {
          runs += inline_drawing(f->alt, it->second, drawing_id_++);
        } else {
          placeholders.push_back(placeholder(f->hash));
        }
        if (!f->title) continue;
        // Body captions are held for their own paragraphs; captions inside a note are written
        // inline, since a note has no following paragraph.
        if (where == Where::body) {
          captions->push_back(*f->title);
        } else {
          emit(inline_marks::parse(*f->title, true), rtl, nullptr, Where::caption, runs, placeholders, nullptr);
        }
      }
    }
  }

  // The slot is reserved first, so this note keeps its number even if its children hold nested
  // notes. Ids start at 1.
  std::size_t footnote(const std::vector<InlineNode>& nodes) {
    out_.footnotes.emplace_back();
    const std::size_t id = out_.footnotes.size();
    std::string plain;
    inline_marks::flatten(nodes, plain, true);
    const bool rtl = is_rtl(plain);
    std::string runs =
        "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign w:val=\"superscript\"/></w:rPr>"
        "<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
    std::vector<std::string> placeholders;
    emit(nodes, rtl, nullptr, Where::note, runs, placeholders, nullptr);
    for (const std::string& t : placeholders) runs += run(t, InlineStyle{.italic = true}, false);
    // The note is written by index after emitting, because nested notes append to the list in the
    // meantime.
    out_.footnotes[id - 1] = std::string("<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/>") + (rtl ? "<w:bidi/>" : "") +
                             "</w:pPr>" + runs + "</w:p>";
    return id;
  }

  const presentation::DocxSettings& s_;
  const PlacedImages& images_;
  const Numbering& numbering_;
  Body out_;
  std::uint64_t para_ = 0;
  std::uint64_t drawing_id_ = 1;
  bool after_heading_ = false;
  bool after_page_break_ = false;
};

}  // namespace

// A linear search that returns the first entry equal to the marker.
std::optional<std::uint32_t> Numbering::id_of(const presentation::Marker& marker) const {
  for (const auto& [m, id] : entries) {
    if (m == marker) return id;
  }
  return std::nullopt;
}

// Ids start at 3, clear of the default ids 1 (bullet) and 2 (ordered) used in paragraph_props.
// Sheet markers come first, then look markers, each distinct marker once: two distinct markers get
// 3 and 4.
Numbering number_markers(const presentation::PlacedSheet& looks) {
  Numbering n;
  auto add = [&n](const presentation::Marker& m) {
    if (!n.id_of(m)) n.entries.emplace_back(m, static_cast<std::uint32_t>(n.entries.size() + 3));
  };
  for (const auto& [level, marker] : looks.markers) add(marker);
  for (const auto& [para, look] : looks.looks) {
    if (look.marker) add(*look.marker);
  }
  return n;
}

// NaN becomes 0. Values at or beyond the int64 range clamp to its ends; the constants are 2^63 as
// doubles.
std::int64_t round_to_int(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::string paragraph_props(const ParaProps& p, std::string_view runs) {
  std::string out = "<w:p><w:pPr>";
  if (p.style) out += "<w:pStyle w:val=\"" + *p.style + "\"/>";
  if (p.no_page_break) out += "<w:pageBreakBefore w:val=\"0\"/>";
  if (p.list) {
    // Without a marker's id, ordered lists use numId 2 and bulleted lists numId 1.
    const std::uint32_t num = p.num_id.value_or(*p.list ? 2 : 1);
    out += "<w:numPr><w:ilvl w:val=\"" + std::to_string(p.level) + "\"/><w:numId w:val=\"" + std::to_string(num) +
           "\"/></w:numPr>";
  }
  if (p.bidi) out += "<w:bidi/>";
  // The spacing element is written only when at least one of its values is set.
  if (p.spacing && (p.spacing->before || p.spacing->after || p.spacing->line)) {
    out += "<w:spacing";
    if (p.spacing->before) out += " w:before=\"" + std::to_string(*p.spacing->before) + "\"";
    if (p.spacing->after) out += " w:after=\"" + std::to_string(*p.spacing->after) + "\"";
    if (p.spacing->line) out += " w:line=\"" + std::to_string(*p.spacing->line) + "\" w:lineRule=\"auto\"";
    out += "/>";
  }
  // The test is for presence, so an explicit 0 is still written.
  if (p.first_line) out += "<w:ind w:firstLine=\"" + std::to_string(*p.first_line) + "\"/>";
  if (p.align) out += "<w:jc w:val=\"" + std::string(align_value(*p.align)) + "\"/>";
  if (p.outline_9) out += "<w:outlineLvl w:val=\"9\"/>";
  out += "</w:pPr>";
  out += runs;
  out += "</w:p>";
  return out;
}

// The face is set for the ascii, hAnsi and complex-script slots. xml:space="preserve" keeps
// leading and trailing blanks.
std::string run(std::string_view text, const InlineStyle& style, bool rtl, const std::string* face) {
  std::string props;
  if (face) {
    const std::string f = escape_attr(*face);
    props += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>";
  }
  if (style.bold) props += "<w:b/><w:bCs/>";
  if (style.italic) props += "<w:i/><w:iCs/>";
  if (style.strike) props += "<w:strike/>";
  if (style.underline) props += "<w:u w:val=\"single\"/>";
  if (rtl) props += "<w:rtl/>";
  std::string out = "<w:r>";
  if (!props.empty()) out += "<w:rPr>" + props + "</w:rPr>";
  out += "<w:t xml:space=\"preserve\">" + escape_text(text) + "</w:t></w:r>";
  return out;
}

std::string inline_drawing(std::string_view alt, const PlacedImage& image, std::uint64_t n) {
  // The same id serves docPr and cNvPr, and the name is "Figure {n}". The alt text is escaped once
  // for both descr attributes.
  const std::string cx = std::to_string(image.cx), cy = std::to_string(image.cy), id = std::to_string(n);
  const std::string name = "Figure " + id;
  const std::string descr = escape_attr(alt);
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
         "\" cy=\"" + cy + "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + id + "\" name=\"" +
         name + "\" descr=\"" + descr +
         "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic>"
         "<a:graphicData uri=\"" +
         std::string(kNsPicture) + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + name +
         "\" descr=\"" + descr + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + image.rel_id +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r>";
}

void fill_citation_queue(std::string_view text, const sources::CitationState* state) {
  // Clearing first drops anything left by an earlier export on this thread, even when there is no
  // citation state.
  citation_queue.clear();
  if (state == nullptr) return;
  const std::vector<inline_marks::InlineCitation> cited = inline_marks::citations_in(text);
  // The i-th citation in the text is paired with the i-th rendered citation. Extras on either side
  // are ignored and entries with no runs are skipped. Each key and locator keeps its own first-in,
  // first-out queue.
  for (std::size_t i = 0; i < cited.size() && i < state->citations.size(); ++i) {
    if (!state->citations[i]) continue;
    citation_queue[{cited[i].key, cited[i].locator}].push_back(*state->citations[i]);
  }
}

std::string citation_field(std::string_view key, const std::optional<std::string>& locator, bool rtl) {
  // Quotes are stripped from the locator so it cannot end the \p argument.
  std::string instr = " CITATION " + citation_tag(key);
  if (locator) {
    std::string l = *locator;
    std::erase(l, '"');
    instr += " \\p \"" + l + "\"";
  }
  instr += " \\l 1033 ";
  std::string runs;
  auto it = citation_queue.find(QueueKey{std::string(key), locator});
  // Each field consumes one queued rendering. Otherwise it shows the key and locator in
  // parentheses, for example "(smith, 12)".
  if (it != citation_queue.end() && !it->second.empty()) {
    for (const sources::CitationRun& r : it->second.front()) {
      runs += run(r.text, InlineStyle{.italic = r.italic, .bold = r.bold}, rtl);
    }
    it->second.pop_front();
  } else {
    runs = run("(" + std::string(key) + (locator ? ", " + *locator : "") + ")", {}, rtl);
  }
  return "<w:fldSimple w:instr=\"" + escape_attr(instr) + "\">" + runs + "</w:fldSimple>";
}

Body body(std::string_view text, const presentation::DocxSettings& settings, const PlacedImages& images,
          const Numbering& numbering) {
  return Writer(settings, images, numbering).take(text);
}

}  // namespace kestle::docx_out
