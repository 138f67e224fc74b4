/*
 * Compiles the reader's fixed regular expressions into one DocxPatterns set and provides small
 * helpers that pull capture group 1 out of matches. The constructor gives each member its
 * raw-string pattern. The helpers take any pattern and text, so every reading step can share them.
 * Returned views point into the text passed in, so that text must outlive them.
 */
#include "docx/docx_patterns.hpp"

namespace kestle::docx {

// Patterns that begin with (?s) let "." cross newlines, and their lazy ".*?" stops at the first
// closing tag of the same name. The run pattern tries a whole w:fldSimple first, so a simple field
// is taken as one match instead of as its inner runs. The bold, italic and strike patterns accept
// an empty tag or a "true"/"1" value only, so an element with w:val="0" does not count.
DocxPatterns::DocxPatterns()
    : drawing(R"re((?s)<w:drawing>.*?</w:drawing>)re"),
      embed(R"re(r:embed="([^"]+)")re"),
      alt_text(R"re(<wp:docPr[^>]*descr="([^"]*)")re"),
      media_rel(R"re(Id="([^"]+)"[^>]*Target="(?:/word/)?(media/[^"]+)")re"),
      run(R"re((?s)<w:fldSimple\b[^>]*>.*?</w:fldSimple>|<w:r(?:\s[^>]*)?>.*?</w:r>)re"),
      field_instr(R"re((?s)<w:fldSimple\b[^>]*w:instr="([^"]*)")re"),
      citation(R"re(\bCITATION\s+(\S+))re"),
      page_switch(R"re(\\p\s+"([^"]*)"|\\p\s+(\S+))re"),
      italic(R"re(<w:i\s*/>|<w:i w:val="(?:true|1)")re"),
      bold(R"re(<w:b\s*/>|<w:b w:val="(?:true|1)")re"),
      strike(R"re(<w:strike\s*/>|<w:strike w:val="(?:true|1)")re"),
      underline(R"re(<w:u(?:\s[^>]*?)?/?>)re"),
      val(R"re(w:val="([^"]*)")re"),
      paragraph(R"re((?s)<w:p(?:\s[^>]*)?>.*?</w:p>|<w:p(?:\s[^>]*)?/>)re"),
      style(R"re(<w:pStyle w:val="([^"]+)")re"),
      props(R"re((?s)<w:pPr>.*?</w:pPr>)re"),
      page_break_before(R"re(<w:pageBreakBefore\s*/>|<w:pageBreakBefore w:val="(?:true|1)")re"),
      space_before(R"re(<w:spacing\b[^>]*\bw:before="(\d+)")re"),
      first_line(R"re(<w:ind\b[^>]*\bw:firstLine="(-?\d+)")re"),
      line(R"re(<w:spacing\b[^>]*\bw:line="(\d+)")re"),
      space_after(R"re(<w:spacing\b[^>]*\bw:after="(\d+)")re"),
      text(R"re(<w:t(?:\s[^>]*)?>([^<]*)</w:t>)re"),
      has_numbering(R"re(<w:numPr[ >/])re"),
      inline_items(
          R"re((?s)<w:t(?:\s[^>]*)?>([^<]*)</w:t>|<w:tab\s*/>|<w:br[^>]*w:type="page"[^>]*/?>|<w:br\s*/>|<w:br w:type="textWrapping"\s*/>)re"),
      numbering_props(R"re((?s)<w:numPr[ >].*?</w:numPr>)re"),
      level_ref(R"re(<w:ilvl w:val="(\d+)")re"),
      num_ref(R"re(<w:numId w:val="(\d+)")re"),
      abstract_num(R"re((?s)<w:abstractNum[^>]*w:abstractNumId="(\d+)"(.*?)</w:abstractNum>)re"),
      level(R"re((?s)<w:lvl[^>]*w:ilvl="(\d+)"(.*?)</w:lvl>)re"),
      num_format(R"re(<w:numFmt w:val="([^"]+)")re"),
      num(R"re((?s)<w:num [^>]*w:numId="(\d+)"[^>]*>(.*?)</w:num>)re"),
      abstract_ref(R"re(<w:abstractNumId w:val="(\d+)")re"),
      comment(R"re((?s)<w:comment\s[^>]*>.*?</w:comment>)re"),
      comment_id(R"re(<w:comment[^>]*\bw:id="(\d+)")re"),
      comment_ref(R"re(<w:commentReference w:id="(\d+)")re"),
      range_start(R"re(<w:commentRangeStart[^>]*w:id="(\d+)"[^>]*/?>)re"),
      range_end(R"re(<w:commentRangeEnd[^>]*w:id="(\d+)"[^>]*/?>)re"),
      author(R"re(w:author="([^"]*)")re"),
      justification(R"re(<w:jc w:val="([^"]+)")re"),
      level_text(R"re(<w:lvlText w:val="([^"]*)")re"),
      ascii_font(R"re(<w:rFonts\b[^>]*\bw:ascii="([^"]+)")re"),
      section(R"re((?s)<w:sectPr\b.*?</w:sectPr>|<w:sectPr\b[^>]*/>)re"),
      page_size(R"re(<w:pgSz\b[^>]*/?>)re"),
      doc_defaults(R"re((?s)<w:docDefaults>.*?</w:docDefaults>)re") {}

// The returned view points into the text passed in.
std::optional<std::string_view> first_group(const regex::Pattern& pattern, std::string_view text) {
  const auto m = pattern.first_groups(text);
  if (!m) return std::nullopt;
  return m->group(1);
}

// Matches without group 1 add nothing. With inline_items, tabs and breaks are dropped and only
// text contents remain, so "<w:t>ab</w:t><w:tab/><w:t>c</w:t>" gives "abc".
std::string join_text_groups(const regex::Pattern& pattern, std::string_view text) {
  std::string out;
  for (const regex::Match& m : pattern.all(text)) {
    if (const auto g = m.group(1)) out += *g;
  }
  return out;
}

// This is a plain substring search, so any tag starting with "<w:t" ends the head, and properties
// written after such a tag are not seen.
std::string_view run_head(std::string_view run) {
  const std::size_t at = run.find("<w:t");
  return at == std::string_view::npos ? run : run.substr(0, at);
}

}  // namespace kestle::docx

namespace kestle::import {

// Unlike join_text_groups, this keeps one entry per match even when group 1 is absent. The
// vector's size therefore equals the match count, and its indices line up with the matches.
std::vector<std::string_view> capture_text(const regex::Pattern& pattern, std::string_view text) {
  std::vector<std::string_view> out;
  for (const regex::Match& m : pattern.all(text)) out.push_back(m.group(1).value_or(std::string_view{}));
  return out;
}

}  // namespace kestle::import
