/*
 * Converts one paragraph element into records through a fixed sequence: comment marks and their
 * quotes, then either figure references or the runs turned into styled pieces and assembled into
 * inline markup, then style, alignment, page break before, list item and typeface. BodyContext
 * supplies the lookup maps built from the package and collects the quotes and the comment ids of
 * each record for placing comments. references gains exactly one list per returned record, so its
 * lists stay parallel to the records.
 */
#include "docx/docx_paragraph.hpp"

#include "model/inline_marks.hpp"

namespace kestle::docx {

namespace {

using inline_marks::InlineStyle;

// Span offsets are byte positions into the same text the match ran on.
std::string_view slice(std::string_view text, const regex::Span& span) {
  return text.substr(span.start, span.end - span.start);
}

// Step 1: the comment marks of the paragraph, and the quotes of ranges that lie inside it.
std::vector<std::string> comment_marks(BodyContext& context, std::string_view p) {
  const DocxPatterns& patterns = context.patterns;
  std::vector<std::string> ids;
  for (const std::string_view id : import::capture_text(patterns.comment_ref, p)) ids.emplace_back(id);
  // Without a reference mark no range is looked at, so a range alone quotes nothing.
  if (ids.empty()) return ids;
  const std::vector<regex::Match> starts = patterns.range_start.all(p);
  const std::vector<regex::Match> ends = patterns.range_end.all(p);
  for (const std::string& id : ids) {
    std::optional<std::size_t> from;
    std::optional<std::size_t> to;
    // Only the first start and the first end with the id count; the quote runs from just after the
    // start tag to just before the end tag.
    for (const regex::Match& m : starts) {
      if (*m.group(1) == id) {
        from = m.span.end;
        break;
      }
    }
    for (const regex::Match& m : ends) {
      if (*m.group(1) == id) {
        to = m.span.start;
        break;
      }
    }
    // A range that does not both start and end in this paragraph, or whose end comes before its
    // start, gives no quote.
    if (!from || !to || *from >= *to) continue;
    std::string quote = canonical::decode_xml_entities(join_text_groups(patterns.text, p.substr(*from, *to - *from)));
    // A blank quote is skipped, leaving any quote stored earlier for the id.
    if (canonical::detail::trim_white(quote).empty()) continue;
    context.quotes[id] = std::move(quote);
  }
  return ids;
}

// Step 2: the figure references of the paragraph when every drawing in it resolves to a stored image.
std::optional<std::string> figures(const BodyContext& context, std::string_view p) {
  const DocxPatterns& patterns = context.patterns;
  const std::vector<regex::Match> drawings = patterns.drawing.all(p);
  // A paragraph without drawings falls through to its run text.
  if (drawings.empty()) return std::nullopt;
  std::string out;
  for (const regex::Match& d : drawings) {
    const auto id = first_group(patterns.embed, d.text());
    // Each drawing must resolve from its embed id through the relationships to a stored image
    // digest; one failure drops every figure and the paragraph is read as text instead.
    if (!id) return std::nullopt;
    const auto path = context.relationships.find(*id);
    if (path == context.relationships.end()) return std::nullopt;
    const auto digest = context.media.find(path->second);
    if (digest == context.media.end()) return std::nullopt;
    const std::string alt = escape_markup(
        canonical::decode_xml_entities(first_group(patterns.alt_text, d.text()).value_or(std::string_view{})));
    out += "![";
    // Inside the alt text, ']' and '"' get a backslash. Example: alt a]b gives
    // ![a\]b](sha256:digest); several drawings give their references back to back.
    for (const char c : alt) {
      if (c == ']' || c == '"') out += '\\';
      out += c;
    }
    out += "](sha256:";
    out += digest->second;
    out += ')';
  }
  return out;
}

// Text pieces carry a style; Character pieces (tab, page break, line separator) and Markup pieces
// (citations) carry none.
struct Piece {
  enum class Kind { Text, Character, Markup };
  Kind kind = Kind::Text;
  std::string text;
  InlineStyle style;
};

// A citation field's markup, or none when the field is no citation.
std::optional<std::string> citation_markup(const DocxPatterns& patterns, std::string_view run) {
  // Only simple fields are read; the instruction is entity-decoded before the citation tag and the
  // page switch are sought.
  if (!run.starts_with("<w:fldSimple")) return std::nullopt;
  const auto instr = first_group(patterns.field_instr, run);
  if (!instr) return std::nullopt;
  const std::string decoded = canonical::decode_xml_entities(*instr);
  const auto tag = first_group(patterns.citation, decoded);
  if (!tag) return std::nullopt;
  std::optional<std::string_view> page;
  // The page switch has two alternative capture groups; whichever matched gives the page.
  if (const auto m = patterns.page_switch.first_groups(decoded)) page = m->group(1) ? m->group(1) : m->group(2);
  // Example: tag Ref1 with page 12 gives "@[Ref1|12]", without a page "@[Ref1]".
  std::string out = "@[" + escape_link_text(*tag);
  if (page) out += "|" + escape_link_text(*page);
  out += ']';
  return out;
}

InlineStyle run_style(const DocxPatterns& patterns, std::string_view head) {
  InlineStyle style;
  style.italic = patterns.italic.first(head).has_value();
  style.bold = patterns.bold.first(head).has_value();
  style.strike = patterns.strike.first(head).has_value();
  // Underline counts when the element has no value or any value other than 0, false or none, so
  // w:val="single" is underlined and w:val="none" is not.
  if (const auto u = patterns.underline.first(head)) {
    const auto value = first_group(patterns.val, slice(head, *u));
    style.underline = !value || (*value != "0" && *value != "false" && *value != "none");
  }
  return style;
}

// Step 3: the runs of the paragraph as pieces.
std::vector<Piece> run_pieces(const DocxPatterns& patterns, std::string_view p) {
  std::vector<Piece> pieces;
  for (const regex::Match& r : patterns.run.all(p)) {
    const std::string_view run = r.text();
    if (auto markup = citation_markup(patterns, run)) {
      pieces.push_back({Piece::Kind::Markup, std::move(*markup), {}});
      continue;
    }
    const InlineStyle style = run_style(patterns, run_head(run));
    for (const regex::Match& item : patterns.inline_items.all(run)) {
      if (const auto content = item.group(1)) {
        const std::string decoded = canonical::decode_xml_entities(*content);
        // Empty text items are dropped so they neither split a piece nor open marks.
        if (decoded.empty()) continue;
        std::string escaped = escape_markup(decoded);
        // Adjacent text of the same style merges into one piece, so marks are not closed and
        // reopened between runs.
        if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text && pieces.back().style == style) {
          pieces.back().text += escaped;
        } else {
          pieces.push_back({Piece::Kind::Text, std::move(escaped), style});
        }
      } else if (item.text().starts_with("<w:tab")) {
        pieces.push_back({Piece::Kind::Character, "\t", {}});
      } else if (item.text().find("w:type=\"page\"") != std::string_view::npos) {
        pieces.push_back({Piece::Kind::Character, "\f", {}});
      } else {
        // Any other non-text item becomes a line separator (U+2028).
        pieces.push_back({Piece::Kind::Character, "\u2028", {}});
      }
    }
  }
  return pieces;
}

// Step 4: the pieces joined, marks opened and closed between them; no mark stays open across a tab or
// break, nor past the end.
std::string assemble(const DocxPatterns& patterns, std::string_view p, const std::vector<Piece>& pieces) {
  if (pieces.empty()) {
    // With no pieces the paragraph's text groups are joined directly, without styles.
    return escape_markup(canonical::decode_xml_entities(join_text_groups(patterns.text, p)));
  }
  std::string out;
  InlineStyle previous;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::Text:
        // style_marks emits the closings and openings that take the previous style to the new one.
        out += style_marks(previous, piece.style);
        out += piece.text;
        previous = piece.style;
        break;
      case Piece::Kind::Character:
        // A tab or break closes every open mark before it, and the next text reopens what it
        // needs.
        out += style_marks(previous, {});
        out += piece.text;
        previous = {};
        break;
      case Piece::Kind::Markup:
        // A citation leaves the current marks open around it.
        out += piece.text;
        break;
    }
  }
  // Closing against the default style leaves no mark open at the end.
  out += style_marks(previous, {});
  return out;
}

std::optional<presentation::Align> alignment(std::string_view value) {
  if (value == "left" || value == "start") return presentation::Align::Left;
  if (value == "center" || value == "centre") return presentation::Align::Center;
  if (value == "right" || value == "end") return presentation::Align::Right;
  if (value == "both" || value == "distribute") return presentation::Align::Justify;
  // An unrecognised value gives no alignment.
  return std::nullopt;
}

// Step 6: list item and marker.
void list_item(const BodyContext& context, std::string_view p, DocxParagraph& out) {
  const DocxPatterns& patterns = context.patterns;
  const auto block = patterns.numbering_props.first(p);
  // Without a numbering-properties block, a numbering mark elsewhere in the element still makes an
  // unordered item at depth 0.
  if (!block) {
    if (patterns.has_numbering.first(p)) out.item = canonical::Item{false, 0};
    return;
  }
  const std::string_view n = slice(p, *block);
  const auto level = first_group(patterns.level_ref, n);
  // A missing or unreadable level is depth 0.
  const std::uint64_t depth = level ? read_u64(*level).value_or(0) : 0;
  const auto id = first_group(patterns.num_ref, n);
  // Numbering id "0" leaves the paragraph without a list item.
  if (id && *id == "0") return;
  // The item starts unordered; it becomes ordered only when its level is defined with a format
  // other than bullet or none.
  out.item = canonical::Item{false, static_cast<std::size_t>(depth)};
  if (!id) return;
  const auto levels = context.numbering.find(*id);
  if (levels == context.numbering.end()) return;
  for (const NumberingLevel& l : levels->second) {
    // Only the first level entry matching the depth is used; with none, the item keeps no marker.
    if (l.level != depth) continue;
    out.marker = presentation::Marker{l.format, l.marker};
    out.item->ordered = l.format != "bullet" && l.format != "none";
    return;
  }
}

// Step 7: a typeface other than the body font, and whether every run with text is set in it.
void typeface(const BodyContext& context, std::string_view p, DocxParagraph& out) {
  const DocxPatterns& patterns = context.patterns;
  std::vector<std::optional<std::string_view>> fonts;
  for (const regex::Match& r : patterns.run.all(p)) {
    // Runs without text are ignored, so an empty run in another font cannot set the face.
    if (!patterns.text.first(r.text())) continue;
    fonts.push_back(first_group(patterns.ascii_font, run_head(r.text())));
  }
  for (const auto& font : fonts) {
    // The first explicit font that differs from the body font, or any explicit font when there is
    // no body font, becomes the face.
    if (font && (!context.body_font || *font != *context.body_font)) {
      out.face = std::string(*font);
      break;
    }
  }
  if (!out.face) return;
  out.whole = true;
  // whole stays true only if every run with text names that same font; a run with no font of its
  // own makes it false. Example: fonts none and Courier against body Times give face Courier,
  // whole false.
  for (const auto& font : fonts) out.whole = out.whole && font && *font == *out.face;
}

}  // namespace

std::vector<DocxParagraph> body_to_text(BodyContext& context, std::string_view p) {
  const DocxPatterns& patterns = context.patterns;
  // Comment marks are read first, so their quotes are entered before the text is converted.
  std::vector<std::string> ids = comment_marks(context, p);

  DocxParagraph record;
  if (auto figure_text = figures(context, p)) {
    record.text = std::move(*figure_text);
  } else {
    record.text = assemble(patterns, p, run_pieces(patterns, p));
  }

  const auto props = patterns.props.first(p);
  const std::string_view block = props ? slice(p, *props) : std::string_view{};
  // The style is sought in the whole element; break before and justification only in its property
  // block, which is empty when the element has none.
  if (const auto style = first_group(patterns.style, p)) record.style = std::string(*style);
  const bool break_before = patterns.page_break_before.first(block).has_value();
  if (const auto jc = first_group(patterns.justification, block)) record.align = alignment(*jc);

  list_item(context, p, record);
  typeface(context, p, record);

  std::vector<DocxParagraph> out;
  // The page-break record gets an empty reference list, so references keeps one list per record.
  if (break_before) {
    DocxParagraph page_break;
    page_break.text = "\f";
    out.push_back(std::move(page_break));
    context.references.emplace_back();
  }
  out.push_back(std::move(record));
  context.references.push_back(std::move(ids));
  return out;
}

}  // namespace kestle::docx
