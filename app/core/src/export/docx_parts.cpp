/*
 * Builds the DOCX parts that carry no body text, each as one string that starts with the XML
 * declaration and declares its root namespace. Point values from the settings become Word units
 * here: half-points for font sizes and twips for spacing, both rounded. numbering_xml pairs each
 * marker's list instance with the id stored in the Numbering table. footnotes_xml numbers the
 * notes from 1 in the order given. page_field builds the runs of headers and footers through
 * run(), and look_warnings only gathers messages.
 */
#include "export/docx_parts.hpp"

#include <algorithm>
#include <limits>

#include "base/util.hpp"
#include "export/docx_out.hpp"

namespace kestle::docx_out {
namespace {

// Word measures font sizes in half-points and spacing in twips. For example, 11.5 pt is "23"
// half-points and 6 pt is "120" twips.
std::string num(std::int64_t v) { return std::to_string(v); }
std::string half_points(double pt) { return num(round_to_int(pt * 2)); }
std::string twips(double pt) { return num(round_to_int(pt * 20)); }

// Each level counts from 1 and indents another 720 twips: level 0 sits at 720 and level 8 at 6480,
// each with a 360-twip hanging indent for the marker.
std::string level_xml(std::size_t i, std::string_view format, std::string_view text) {
  return "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + std::string(format) +
         "\"/><w:lvlText w:val=\"" + std::string(text) + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" +
         std::to_string((i + 1) * 720) + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
}

}  // namespace

// The defaults give the body face to ASCII, high-ANSI and complex-script text alike, so
// right-to-left runs get the same face.
std::string styles_xml(const presentation::DocxSettings& s, bool has_footnotes) {
  const std::string font = escape_attr(s.font);
  const std::string size = half_points(s.size_pt);
  std::string out = std::string(kXmlDeclaration) + "<w:styles xmlns:w=\"" + std::string(kNsW) + "\">";
  // Auto line spacing is counted in 240ths of a line, so 1.5 gives 360. The value is kept at 1 or
  // more, so a zero or negative setting still yields a valid line value.
  out += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" +
         font + "\"/><w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/><w:lang w:val=\"" +
         escape_attr(s.lang) + "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"" +
         twips(s.space_after_pt) + "\" w:line=\"" + num(std::max<std::int64_t>(round_to_int(s.line_spacing * 240), 1)) +
         "\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"" + twips(s.first_line_indent_pt) +
         "\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  out +=
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
      "</w:style>";
  // Heading sizes use the unrounded body size. With 11 pt, heading 1 is round(1.6×11×2) = 35
  // half-points and heading 6 is 22.
  constexpr double kScale[] = {1.6, 1.4, 1.25, 1.15, 1.05, 1.0};
  for (int n = 1; n <= 6; ++n) {
    const std::string ns = std::to_string(n);
    // Without settings, spacing before is 480 twips for level 1 and 240 for the other levels, and
    // spacing after is 120 for every level.
    const std::string before = s.heading_before_pt ? twips(*s.heading_before_pt) : (n == 1 ? "480" : "240");
    const std::string after = s.heading_after_pt ? twips(*s.heading_after_pt) : "120";
    const std::string hsize = num(round_to_int(kScale[n - 1] * s.size_pt * 2));
    // Headings keep with the next paragraph and its lines, drop the body's first-line indent and
    // carry outline level n−1. Only level 1 can break the page, and only when chapter_page_break
    // is set.
    out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + ns + "\"><w:name w:val=\"heading " + ns +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/>" +
           (n == 1 && s.chapter_page_break ? "<w:pageBreakBefore/>" : "") + "<w:spacing w:before=\"" + before +
           "\" w:after=\"" + after +
           "\" w:line=\"240\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"0\"/><w:outlineLvl w:val=\"" +
           std::to_string(n - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"" + hsize + "\"/><w:szCs w:val=\"" +
           hsize + "\"/></w:rPr></w:style>";
  }
  // With 11 pt the caption is round(19.8) = 20 half-points.
  const std::string caption = num(round_to_int(0.9 * s.size_pt * 2));
  out +=
      "<w:style w:type=\"paragraph\" w:styleId=\"Caption\"><w:name w:val=\"caption\"/><w:basedOn w:val=\"Normal\"/>"
      "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:before=\"120\" w:after=\"240\" w:line=\"240\" "
      "w:lineRule=\"auto\"/><w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:sz w:val=\"" +
      caption + "\"/><w:szCs w:val=\"" + caption + "\"/></w:rPr></w:style>";
  // FootnoteReference only raises the mark to superscript; both styles are omitted when there are
  // no notes.
  if (has_footnotes) {
    const std::string note = num(round_to_int(0.85 * s.size_pt * 2));
    out +=
        "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
        "w:lineRule=\"auto\"/><w:ind w:firstLine=\"0\"/></w:pPr><w:rPr><w:sz w:val=\"" +
        note + "\"/><w:szCs w:val=\"" + note +
        "\"/></w:rPr></w:style><w:style w:type=\"character\" w:styleId=\"FootnoteReference\">"
        "<w:name w:val=\"footnote reference\"/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>";
  }
  return out + "</w:styles>";
}

// Abstract ids 0 and 1 are the built-in bullet and decimal lists, bound below to num ids 1 and 2.
// A marker's abstract id is its table id minus one, and its num id is the table id itself.
std::string numbering_xml(const Numbering& numbering) {
  std::string out = std::string(kXmlDeclaration) + "<w:numbering xmlns:w=\"" + std::string(kNsW) + "\">";
  for (int id : {0, 1}) {
    out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">";
    for (std::size_t i = 0; i < 9; ++i) {
      // The numbered list shows only its own counter on each level: "%1." on level 0, up to "%9."
      // on level 8.
      out += id == 0 ? level_xml(i, "bullet", "\u2022") : level_xml(i, "decimal", "%" + std::to_string(i + 1) + ".");
    }
    out += "</w:abstractNum>";
  }
  for (const auto& [marker, id] : numbering.entries) {
    out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(id - 1) + "\">";
    const std::string format = escape_attr(marker.format);
    // A bullet glyph repeats on every level. Otherwise the pattern has "%1" replaced by the
    // level's number, so "(%1)" becomes "(%3)" on level 2. It is escaped after the replacement.
    const std::optional<std::string_view> glyph = util::is_bullet_format(marker);
    for (std::size_t i = 0; i < 9; ++i) {
      const std::string text = glyph
                                   ? std::string(*glyph)
                                   : util::str_replace(marker.text.value_or("%1."), "%1", "%" + std::to_string(i + 1));
      out += level_xml(i, format, escape_attr(text));
    }
    out += "</w:abstractNum>";
  }
  // The w:num instances come after every abstractNum, because the schema orders them that way.
  auto instance = [](std::uint32_t n, std::uint32_t a) {
    return "<w:num w:numId=\"" + std::to_string(n) + "\"><w:abstractNumId w:val=\"" + std::to_string(a) +
           "\"/></w:num>";
  };
  out += instance(1, 0) + instance(2, 1);
  for (const auto& [marker, id] : numbering.entries) out += instance(id, id - 1);
  return out + "</w:numbering>";
}

// Ids -1 and 0 belong to the two separators, so bodies[0] becomes note 1 and bodies[k] note k+1.
// Each body is inserted as given and must already be note paragraph XML.
std::string footnotes_xml(std::span<const std::string> bodies) {
  std::string out = std::string(kXmlDeclaration) + "<w:footnotes xmlns:w=\"" + std::string(kNsW) + "\">";
  auto separator = [](std::string_view type, std::string_view id, std::string_view mark) {
    return "<w:footnote w:type=\"" + std::string(type) + "\" w:id=\"" + std::string(id) +
           "\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"0\"/>"
           "</w:pPr><w:r>" +
           std::string(mark) + "</w:r></w:p></w:footnote>";
  };
  out += separator("separator", "-1", "<w:separator/>");
  out += separator("continuationSeparator", "0", "<w:continuationSeparator/>");
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    out += "<w:footnote w:id=\"" + std::to_string(k + 1) + "\">" + bodies[k] + "</w:footnote>";
  }
  return out + "</w:footnotes>";
}

// Each pair is an id and a target, written as image relationships in the order given.
std::string footnote_rels(std::span<const std::pair<std::string, std::string>> rels) {
  std::string out = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kNsPackageRels) + "\">";
  for (const auto& [id, target] : rels) out += relationship(id, "image", target);
  return out + "</Relationships>";
}

// Finds each "{" and the next "}". "Page {page} of {pages}" gives the run "Page ", a PAGE field,
// the run " of " and a NUMPAGES field. "{a{page}" stays text, because its brace span ends at the
// first "}".
std::string page_field(std::string_view text) {
  std::string out;
  auto plain = [&out](std::string_view t) {
    if (!t.empty()) out += run(t, {}, false);
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      plain(text.substr(at));
      break;
    }
    plain(text.substr(at, open - at));
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      plain(text.substr(open));
      break;
    }
    const std::string_view name = text.substr(open, close + 1 - open);
    if (name == "{page}" || name == "{pages}") {
      // The field carries "1" as its stored result, shown until fields are updated.
      out += std::string("<w:fldSimple w:instr=\" ") + (name == "{page}" ? "PAGE" : "NUMPAGES") +
             " \"><w:r><w:t>1</w:t></w:r></w:fldSimple>";
    } else {
      plain(name);
    }
    at = close + 1;
  }
  return out;
}

// The centre and right texts follow tabs to the two stops. An empty centre still gets its tab when
// a right text exists, so the right text reaches the right stop.
std::string header_footer_xml(std::string_view tag, const running::Line& line, const presentation::DocxSettings& s,
                              std::int32_t text_width) {
  std::string runs = page_field(line.left);
  if (!line.center.empty() || !line.right.empty()) runs += "<w:r><w:tab/></w:r>" + page_field(line.center);
  if (!line.right.empty()) runs += "<w:r><w:tab/></w:r>" + page_field(line.right);
  // The half-point size is clamped into int32 range before it is printed.
  const std::int64_t size = std::clamp<std::int64_t>(
      round_to_int(s.size_pt * 2), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  const std::string font = escape_attr(s.font);
  const std::string t(tag);
  // Both stops derive from text_width with integer halving: 9360 gives stops at 4680 and 9360.
  return std::string(kXmlDeclaration) + "<w:" + t + " xmlns:w=\"" + std::string(kNsW) + "\" xmlns:r=\"" +
         std::string(kNsR) + "\"><w:p><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"" +
         std::to_string(text_width / 2) + "\"/><w:tab w:val=\"right\" w:pos=\"" + std::to_string(text_width) +
         "\"/></w:tabs><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" + font +
         "\"/><w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" + std::to_string(size) +
         "\"/></w:rPr></w:pPr>" + runs + "</w:p></w:" + t + ">";
}

// The unplaced warnings come first, then at most one warning for faces set on passages.
std::vector<std::string> look_warnings(const presentation::DocxSettings& s) {
  std::vector<std::string> out = presentation::unplaced_warnings(s.looks);
  if (auto w = presentation::face_passage_warning(s.looks)) out.push_back(std::move(*w));
  return out;
}

}  // namespace kestle::docx_out
