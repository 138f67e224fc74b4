/*
 * Turns a document's text, one paragraph per line, into LaTeX body source. write_body walks the
 * lines by index, looks up each line's look, and keeps a stack of open list levels so itemize and
 * enumerate environments nest, switch and close in order. Each paragraph's inline text goes
 * through render_inline, which parses its marks and hands the nodes to write_inline. write_inline
 * escapes text, wraps styles, and sets notes, citations and figures by Mode: body, heading or
 * note. Figures find their image in an ImageTable by hash, and headings pass figure titles back in
 * `captions` for write_body to print after the heading command.
 */
#include <algorithm>

#include "base/util.hpp"
#include "export/docx_out.hpp"
#include "export/escape.hpp"
#include "export/latex.hpp"
#include "model/canonical.hpp"

namespace kestle::latex {
namespace {

using inline_marks::InlineNode;

// One open list environment. has_item records whether an \item has been written in it, so opening
// a deeper level first gives the parent an empty \item, since LaTeX rejects a list whose content
// starts before any \item.
struct Level {
  bool enumerate = false;
  bool has_item = false;
};

std::string_view end_line(const Level& l) { return l.enumerate ? "\\end{enumerate}\n" : "\\end{itemize}\n"; }

// Closes levels until at most `depth` stay open; whether any was closed.
bool close_lists(std::string& out, std::vector<Level>& stack, std::size_t depth) {
  bool closed = false;
  while (stack.size() > depth) {
    out += end_line(stack.back());
    stack.pop_back();
    closed = true;
  }
  return closed;
}

void close_all(std::string& out, std::vector<Level>& stack) {
  // The blank line after the \end lines is added only when something was closed, so a paragraph
  // following a list starts a new paragraph.
  if (close_lists(out, stack, 0)) out += "\n";
}

// Rendered with an empty image table, so a figure inside a caption prints the boxed "not in this
// copy" note. Heading mode makes footnotes \protect'ed. Titles that such figures collect are
// dropped, because only the text is kept.
std::string caption_text(std::string_view caption, const presentation::LatexSettings& s) {
  return render_inline(caption, {}, s, Mode::heading).text;
}

}  // namespace

// Maps a bullet glyph to LaTeX that draws it, e.g. U+25E6 gives "$\circ$". An unknown glyph gives
// none, and the list keeps its default label.
std::optional<std::string_view> marker_command(std::string_view g) {
  if (g == "\u2022" || g == "\u25CF" || g == "\u2219") return "\\textbullet";
  if (g == "\u25CB" || g == "\u25E6" || g == "\u26AC") return "$\\circ$";
  if (g == "\u25A0" || g == "\u25AA" || g == "\u25FC") return "\\rule{0.8ex}{0.8ex}";
  if (g == "\u2013") return "--";
  if (g == "\u2014") return "---";
  if (g == "-") return "-";
  if (g == "*") return "$*$";
  return std::nullopt;
}

// The alt text goes into a % comment, which ends at the first line break. A U+2028, CR or LF left
// in place would let the rest of the description be typeset.
std::string one_line(std::string_view text) {
  std::string out = util::str_replace(text, "\u2028", " ");
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string write_image(const inline_marks::Figure& f, const ImageTable& images) {
  std::string out;
  if (!canonical::detail::trim_white(f.alt).empty()) {
    out += "% figure description, for a reader who cannot see the image (LaTeX cannot carry it into the PDF): " +
           one_line(f.alt) + "\n";
  }
  // substr clamps, so a hash shorter than 12 characters is shown whole.
  const std::string_view short_digest = std::string_view(f.hash).substr(0, 12);
  auto it = images.find(f.hash);
  if (it == images.end()) return out + "\\fbox{image not in this copy of the store: " + std::string(short_digest) + "}";
  if (const auto* w = std::get_if<Written>(&it->second)) return out + "\\includegraphics{" + w->path + "}";
  // An image entry that was not written carries a reason, which is escaped and shown in a framed
  // note in place of the image.
  return out + "\\fbox{image " + std::string(short_digest) +
         " cannot be set here: " + escape(std::get<NotWritten>(it->second).reason, false, true) + "}";
}

Inline write_inline(const std::vector<InlineNode>& nodes, const ImageTable& images,
                    const presentation::LatexSettings& s, Mode mode) {
  Inline out;
  // True at the start and after each line break. It is passed to escape so that it knows whether
  // the text begins a line.
  bool line_start = true;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const InlineNode& node = nodes[i];
    if (const auto* t = std::get_if<inline_marks::Text>(&node.value)) {
      std::string text = escape(t->text, line_start, s.dashes);
      // The order of wrapping puts underline innermost and bold outermost: bold italic "x" becomes
      // \textbf{\emph{x}}.
      if (t->style.underline) text = "\\uline{" + text + "}";
      if (t->style.strike) text = "\\sout{" + text + "}";
      if (t->style.italic) text = "\\emph{" + text + "}";
      if (t->style.bold) text = "\\textbf{" + text + "}";
      out.text += text;
      line_start = false;
      continue;
    }
    if (std::holds_alternative<inline_marks::LineBreak>(node.value)) {
      if (i + 1 < nodes.size()) {
        if (out.text.empty()) out.text += "\\mbox{}";
        out.text += "\\\\\n";
      }
      line_start = true;
      continue;
    }
    line_start = false;
    if (const auto* n = std::get_if<inline_marks::Note>(&node.value)) {
      // A heading's argument is a moving argument, where \footnote must be protected. The note's
      // own content is set in note mode.
      if (mode == Mode::heading) out.text += "\\protect";
      out.text += "\\footnote{" + write_inline(n->children, images, s, Mode::note).text + "}";
    } else if (const auto* c = std::get_if<inline_marks::Citation>(&node.value)) {
      // The key is mapped through docx_out::citation_tag. Only the locator is escaped, and it goes
      // in the optional argument.
      const std::string key = docx_out::citation_tag(c->key);
      out.text +=
          c->locator ? "\\cite[" + escape(*c->locator, false, s.dashes) + "]{" + key + "}" : "\\cite{" + key + "}";
    } else if (const auto* f = std::get_if<inline_marks::Figure>(&node.value)) {
      const std::string image = write_image(*f, images);
      // Body figures float with a caption when titled and are otherwise centred. Heading figures
      // stay inline and hand their title to the caller. Note figures stay inline with the title
      // after a \par.
      if (mode == Mode::body) {
        if (f->title) {
          out.text += "\n\\begin{figure}[htbp]\n\\centering\n" + image + "\n\\caption{" + caption_text(*f->title, s) +
                      "}\n\\end{figure}\n";
        } else {
          out.text += "\n\\begin{center}\n" + image + "\n\\end{center}\n";
        }
      } else if (mode == Mode::heading) {
        out.text += image;
        if (f->title) out.captions.push_back(*f->title);
      } else {
        out.text += image;
        if (f->title) out.text += "\\par " + caption_text(*f->title, s);
      }
    }
  }
  return out;
}

Inline render_inline(std::string_view text, const ImageTable& images, const presentation::LatexSettings& s, Mode mode) {
  return write_inline(inline_marks::parse(text, true), images, s, mode);
}

// Splits the text on '\n'. `para` counts every line, including blank and form-feed lines, so it
// matches the paragraph indices that `s.looks` is keyed by. A blank line becomes the scene break,
// "\f" becomes \clearpage, and any other line is parsed into a list item, a heading or a plain
// paragraph.
std::string write_body(std::string_view text, const presentation::LatexSettings& s, const ImageTable& images,
                       const FaceMacros& faces) {
  std::string out;
  // Empty text yields nothing. The text "\n", however, yields two scene breaks.
  if (text.empty()) return out;
  std::vector<Level> stack;
  std::uint64_t para = 0;
  for (std::size_t start = 0;; ++para) {
    const std::size_t end = text.find('\n', start);
    // Without a newline the piece runs to the end. A trailing newline therefore gives a final
    // empty piece, so "a\n" ends with a scene break.
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto look_it = s.looks.looks.find(para);
    const presentation::Look* look = look_it == s.looks.looks.end() ? nullptr : &look_it->second;
    if (piece.empty()) {
      close_all(out, stack);
      out += s.scene_break + "\n\n";
    } else if (piece == "\f") {
      close_all(out, stack);
      out += "\\clearpage\n\n";
    } else {
      const canonical::ParaInput p = canonical::parse_line(piece);
      // RTL text is wrapped first. A whole-paragraph face then goes outside it as a group that
      // opens with the face's macro. A face with no macro in `faces` leaves the text as it is.
      auto wrap = [&](std::string t) {
        if (docx_out::is_rtl(p.text)) t = "\\kestleRTL{" + t + "}";
        if (look && look->face && look->face->whole) {
          if (auto m = faces.find(look->face->name); m != faces.end()) t = "{" + m->second + " " + t + "}";
        }
        return t;
      };
      if (p.item) {
        // Depth is clamped to 3, so at most four levels nest, which is LaTeX's limit for these
        // lists. Deeper items join level 4.
        const std::size_t d = std::min<std::size_t>(p.item->depth, 3);
        const bool enumerate = p.item->ordered;
        // Deeper levels are closed first. If level d is missing or of the other kind, it is closed
        // too and reopened. Example: a first item at depth 2 with an empty stack opens three
        // environments and writes an empty \item before the second and the third.
        close_lists(out, stack, d + 1);
        if (!(stack.size() == d + 1 && stack.back().enumerate == enumerate)) {
          close_lists(out, stack, d);
          while (stack.size() < d + 1) {
            if (!stack.empty() && !stack.back().has_item) {
              out += "\\item\n";
              stack.back().has_item = true;
            }
            out += enumerate ? "\\begin{enumerate}\n" : "\\begin{itemize}\n";
            stack.push_back({enumerate, false});
          }
        }
        std::string label;
        // The marker lookup uses the unclamped depth. Only a bullet glyph that marker_command
        // knows yields an explicit label.
        if (const presentation::Marker* m = presentation::look_for(s.looks, para, p.item->depth)) {
          if (const auto glyph = util::is_bullet_format(*m)) {
            if (const auto drawing = marker_command(*glyph)) label = "[" + std::string(*drawing) + "]";
          }
        }
        out += "\\item" + label + " " + wrap(render_inline(p.text, images, s, Mode::body).text) + "\n";
        stack[d].has_item = true;
      } else if (p.level > 0) {
        close_all(out, stack);
        const Inline r = render_inline(p.text, images, s, Mode::heading);
        const std::string t = wrap(r.text);
        // The level is clamped to 6, so level 7 or deeper uses the last command.
        static constexpr std::string_view kCommands[] = {"\\section*",   "\\subsection*",   "\\subsubsection*",
                                                         "\\paragraph*", "\\subparagraph*", "\\subsubparagraph"};
        const bool front = look && look->front.value_or(false);
        // A level-1 heading with a front look uses \kestleoldsection* in place of \section* when
        // chapters start pages.
        if (p.level == 1 && s.chapter_page_break && front) {
          out += "\\kestleoldsection*{" + t + "}\n\n";
        } else {
          out += std::string(kCommands[std::min<std::size_t>(p.level, 6) - 1]) + "{" + t + "}\n\n";
        }
        // Titles of figures inside the heading are centred below it.
        for (const std::string& c : r.captions) {
          out += "\\begin{center}\n" + caption_text(c, s) + "\n\\end{center}\n\n";
        }
        // The space is given in multiples of the baseline skip and is written only when positive.
        if (look && look->space_after && *look->space_after > 0) {
          out += "\\vspace{" + std::to_string(*look->space_after) + "\\baselineskip}\n\n";
        }
      } else {
        close_all(out, stack);
        std::string t = wrap(render_inline(p.text, images, s, Mode::body).text);
        const std::optional<presentation::Align> align = look ? look->align : std::nullopt;
        if (align == presentation::Align::Left) {
          // The ragged settings are grouped and end with \par, so they apply only to this
          // paragraph. No alignment, or any other value, leaves the paragraph as the document sets
          // it.
          t = "{\\raggedright " + t + "\\par}";
        } else if (align == presentation::Align::Center) {
          t = "\\begin{center}\n" + t + "\n\\end{center}";
        } else if (align == presentation::Align::Right) {
          t = "{\\raggedleft " + t + "\\par}";
        }
        out += t + "\n\n";
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Lists still open at the end are closed without the blank line that close_all would add.
  close_lists(out, stack, 0);
  return out;
}

}  // namespace kestle::latex
