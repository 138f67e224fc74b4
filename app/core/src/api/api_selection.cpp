// The export of paragraphs the page sends ("exportselection") under a typeset, with running heads
// filled and citations resolved, and the search for how much of a text fits on so many pages
// ("pagescut"), which typesets leading runs of it through that export.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <tuple>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "export/apply.hpp"
#include "export/docx_export.hpp"
#include "export/html.hpp"
#include "export/latex.hpp"
#include "export/typesets.hpp"
#include "export/typst.hpp"
#include "model/canonical.hpp"
#include "protocol/reply.hpp"
#include "sources/citations.hpp"

namespace kestle::api::cases {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Trailing dots are stripped and the word lower-cased before lookup, so "Van." and "ST." both
// count as particles.
bool is_particle(std::string_view word) {
  static const std::vector<std::string> kParticles = {"de",  "del", "della", "der", "di",  "du",  "la",
                                                      "le",  "van", "von",   "da",  "das", "dos", "bin",
                                                      "ibn", "al",  "st",    "mac", "mc",  "ter", "ten"};
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return util::list_contains(kParticles, util::lower_case(word));
}

// The family name with the particles before it: "Anne-Marie de la Tour" gives "de la Tour".
std::string surname_of(std::string_view author) {
  // An empty or all-blank author gives an empty surname.
  const std::vector<std::string_view> words = util::split_whitespace(author);
  if (words.empty()) return {};
  // Walks back from the last word while the word before it is a particle. "Ludwig van Beethoven"
  // stops at "van", giving "van Beethoven"; if every earlier word is a particle, the whole name is
  // kept.
  std::size_t first = words.size() - 1;
  while (first > 0 && is_particle(words[first - 1])) --first;
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) out += (out.empty() ? "" : " ") + std::string(words[i]);
  return out;
}

// Runs of two or more blanks inside a line become one; blanks that open or end a line stay.
std::pair<std::string, std::uint64_t> one_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::uint64_t closed = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') out += line[i++];
    while (i < line.size()) {
      if (line[i] != ' ') {
        out += line[i++];
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && line[j] == ' ') ++j;
      // A run is shortened only when it has two or more blanks and text follows on the same line.
      // For "a   b  ", the three blanks become one (closed 1) and the two at the end stay, giving
      // "a b  ".
      if (j - i >= 2 && j < line.size()) {
        out += ' ';
        ++closed;
      } else {
        out.append(line.substr(i, j - i));
      }
      i = j;
    }
    // A text without a final newline gets none added, so line breaks come out exactly as they went
    // in.
    if (end >= text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return {out, closed};
}

// The typeset's own running heads, else a manuscript's or a page number; "{surname} / " dropped from
// the header's right when there is no author, then the title, author and surname filled in.
running::Running filled_running(const typesets::Typeset& t, bool manuscript, const std::string& title,
                                const std::string& author) {
  // Precedence is the typeset's own heads, then the manuscript header for manuscript tabs, then a
  // bare page number.
  running::Running r = t.running    ? *t.running
                       : manuscript ? running::default_manuscript_header()
                                    : running::default_page_number();
  // Only the header's right slot loses "{surname} / ", so an authorless manuscript header shows no
  // dangling slash.
  if (canonical::detail::trim_white(author).empty())
    r.header.right = util::str_replace(r.header.right, "{surname} / ", "");
  const std::string surname = surname_of(author);
  // Title is filled before author and author before surname. A title that itself contains
  // "{author}" or "{surname}" is therefore filled as well.
  for (std::string* text :
       {&r.header.left, &r.header.center, &r.header.right, &r.footer.left, &r.footer.center, &r.footer.right}) {
    *text = util::str_replace(util::str_replace(util::str_replace(*text, "{title}", title), "{author}", author),
                              "{surname}", surname);
  }
  return r;
}

// PDF and Word receive the filled heads through their settings, so the typeset handed to their
// apply step carries no running heads of its own.
typesets::Typeset without_running(typesets::Typeset t) {
  t.running.reset();
  return t;
}

json typeset_value(const typesets::Typeset& t) { return {{"id", t.id}, {"name", t.name}}; }

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

// Typeset id is the request's, else "manuscript" when manuscript format is asked, else
// "as-written". It must be in the project's typeset list or the request fails as NotFound.
json run(request::ExportSelection&& r) {
  const std::string wanted = r.typeset ? *r.typeset : r.manuscript_format ? "manuscript" : "as-written";
  const std::vector<typesets::Typeset> all = typesets::list(r.project);
  const auto found = std::find_if(all.begin(), all.end(), [&](const typesets::Typeset& t) { return t.id == wanted; });
  if (found == all.end()) throw Error(ErrorKind::NotFound, "no typeset " + util::json::quoted_for_message(wanted));
  const typesets::Typeset& typeset = *found;

  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load_or_latest(store.root, r.id);
  // Only the tab's reference is kept here; the text exported is the paragraphs the page sent.
  const checkpoint::TabRef tab = checkpoint::tab_text(store.root, state.manifest.tabs, r.tab).first;

  std::string text = canonical::render(r.paragraphs);
  // Words are counted on the selection as rendered, before any blank runs are closed.
  const std::uint64_t words = util::split_whitespace(text).size();
  if (canonical::detail::trim_white(text).empty()) throw Error(ErrorKind::InvalidInput, "nothing selected to export");
  std::optional<std::uint64_t> closed;
  // `closed` stays empty unless the typeset asks for single spacing, which also keeps the dry
  // run's `spaces_closed` at 0.
  if (typeset.one_space.value_or(false)) std::tie(text, closed) = one_space(text);

  const std::string& title = tab.name;
  const std::string author = r.author.value_or("");
  const bool manuscript = tab.is_manuscript();
  const running::Running heads = filled_running(typeset, manuscript, title, author);
  const std::string style(typeset.citation_style.value_or(std::string(sources::kDefaultStyle)));
  // Paragraph looks are resolved against the text as it will be exported, after any spaces were
  // closed.
  const presentation::PlacedSheet looks = resolve_paragraph_presentation(state.manifest, tab.name, text);

  std::vector<std::string> notes;
  // Each writer is only prepared here and runs later, so a dry run neither resolves citations nor
  // writes a file. The writers capture `store`, `text`, `r` and `cite_warnings` by reference and
  // their settings by copy, so they must run before this function returns.
  std::function<json()> write;
  std::vector<std::string> cite_warnings;
  if (r.format == "tex") {
    presentation::LatexSettings s = presentation::latex_defaults(title, state.manifest.page);
    s.looks = looks;
    s.chapter_page_break = manuscript;
    notes = presentation::cannot_carry_note(presentation::apply_typeset_latex(typeset, s), typeset, "LaTeX");
    write = [&, s] {
      sources::ExportCitations c = sources::export_citations(store.root, style, text, "tex");
      cite_warnings = std::move(c.warnings);
      const latex::LatexReport rep = latex::export_latex(store.root, c.text, s, r.out);
      json out = json::object();
      util::json_put_str(out, "path", util::path_text(rep.path));
      util::json_put_u64(out, "bytes", rep.bytes);
      util::json_put_u64(out, "figures", rep.figures);
      util::json_put_u64(out, "missing_images", rep.missing_images.size());
      util::json_put_u64(out, "paragraphs", rep.blocks);
      out["warnings"] = rep.warnings;
      return out;
    };
  } else if (r.format == "pdf") {
    presentation::TypstSettings s = presentation::typst_defaults(title, state.manifest.page);
    s.looks = looks;
    s.chapter_page_break = manuscript;
    s.running = heads;
    notes =
        presentation::cannot_carry_note(presentation::apply_typeset_typst(without_running(typeset), s), typeset, "PDF");
    write = [&, s]() mutable {
      sources::ExportCitations c = sources::export_citations(store.root, style, text, "pdf");
      cite_warnings = std::move(c.warnings);
      // When citation resolution yields a state, it goes to the PDF settings; this is why this
      // writer copies its settings as mutable.
      if (c.state) s.citations = std::make_shared<const sources::CitationState>(std::move(*c.state));
      json out = reply::encode_typst_export(
          typst::export_pdf(store.root, c.text, s, r.out, typst::project_font_dirs(store.root)), "path");
      out.erase("missing_images");
      return out;
    };
  } else if (r.format == "docx") {
    presentation::DocxSettings s = presentation::docx_defaults(title, state.manifest.page);
    s.looks = looks;
    s.chapter_page_break = manuscript;
    s.header = heads.header;
    s.footer = heads.footer;
    s.omit_on_first = heads.omit_on_first;
    notes =
        presentation::cannot_carry_note(presentation::apply_typeset_docx(without_running(typeset), s), typeset, "Word");
    write = [&, s]() mutable {
      sources::ExportCitations c = sources::export_citations(store.root, style, text, "docx");
      cite_warnings = std::move(c.warnings);
      if (c.state) s.citations = std::make_shared<const sources::CitationState>(std::move(*c.state));
      // Word falls back to the unresolved text when citation resolution returns no text.
      const docx_out::DocxOutcome o = docx_out::export_docx(store.root, c.text.empty() ? text : c.text, s, r.out);
      json out = reply::encode_docx_outcome(o);
      out.erase("docx");
      out.erase("paragraphs");
      util::json_put_str(out, "path", util::path_text(o.path));
      util::json_put_str_list(out, "fonts", o.fonts);
      return out;
    };
  } else if (r.format == "html" || r.format == "epub") {
    auto [meta_found, settings_found] = html::export_settings(state.manifest, tab, text);
    notes = presentation::cannot_carry_note(presentation::apply_typeset_html(typeset, settings_found), typeset,
                                            r.format == "html" ? "HTML" : "EPUB");
    write = [&, meta = meta_found, s = settings_found] {
      sources::ExportCitations c = sources::export_citations(store.root, style, text, r.format);
      cite_warnings = std::move(c.warnings);
      // HTML and EPUB share one settings path and differ only in the exporter called.
      const auto exporter = r.format == "html" ? html::export_html : html::export_epub;
      json out = reply::encode_html_result(exporter(store.root, c.text.empty() ? text : c.text, meta, s, r.out));
      out.erase("figures");
      out.erase("missing_images");
      return out;
    };
  } else {
    // An unknown format fails here, before anything is written and before citations are resolved.
    throw Error(ErrorKind::InvalidInput, "unknown format " + util::json::quoted_for_message(r.format) +
                                             "; expected pdf, docx, tex, html or epub");
  }

  std::vector<std::string> spaces;
  // The spacing warning appears only when at least one run was closed; e.g. 3 gives "… set 3
  // double spaces as one …".
  if (closed && *closed > 0) {
    spaces.push_back("\u201c" + typeset.name + "\u201d set " + std::to_string(*closed) + " double space" +
                     (*closed == 1 ? "" : "s") + " as one; the manuscript keeps them as typed");
  }
  // A dry run reports the typeset's notes and the spacing warning, but no exporter or citation
  // warnings, since neither has run.
  if (r.dry_run) {
    json out = json::object();
    out["dry_run"] = true;
    util::json_put_u64(out, "spaces_closed", closed.value_or(0));
    out["typeset"] = typeset_value(typeset);
    append(notes, spaces);
    util::json_put_str_list(out, "warnings", notes);
    util::json_put_u64(out, "words", words);
    return out;
  }
  json out = write();
  // Every writer's reply must carry a "warnings" string list. The final order is exporter
  // warnings, typeset notes, spacing, then citations.
  std::vector<std::string> warnings = out["warnings"].get<std::vector<std::string>>();
  append(warnings, notes);
  append(warnings, spaces);
  append(warnings, cite_warnings);
  util::json_put_str_list(out, "warnings", warnings);
  out["typeset"] = typeset_value(typeset);
  util::json_put_u64(out, "words", words);
  return out;
}

// Finds the longest leading run of paragraphs whose PDF fits in `r.pages` pages, then trims it
// back to end on a body paragraph.
json run(request::PagesCut&& r) {
  if (r.pages == 0) throw Error(ErrorKind::InvalidInput, "zero pages");
  // One private folder per request, so requests running at once never share a render.
  std::string pattern = (fs::temp_directory_path() / "kestle-pagescut-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in `pattern` in place and creates the folder; a failure is
  // reported from errno.
  if (::mkdtemp(pattern.data()) == nullptr) throw Error::from(std::error_code(errno, std::generic_category()));
  const fs::path folder = pattern;
  // The destructor removes the folder and any leftover PDFs on every exit, including a thrown
  // error; removal errors are ignored.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup{folder};

  const std::size_t n = r.paragraphs.size();
  std::uint64_t renders = 0;
  // Each call exports the first k paragraphs as a PDF through the ordinary dispatch, with its own
  // numbered file name, then deletes the file. The reply must carry an unsigned "pages". A prefix
  // of only blank paragraphs makes the nested export throw "nothing selected", and that error ends
  // the whole request.
  auto fits = [&](std::size_t k) {
    ++renders;
    const fs::path pdf = folder / ("cut-" + std::to_string(renders) + ".pdf");
    request::ExportSelection nested;
    nested.project = r.project;
    nested.tab = r.tab;
    nested.paragraphs.assign(r.paragraphs.begin(), r.paragraphs.begin() + static_cast<std::ptrdiff_t>(k));
    nested.format = "pdf";
    nested.out = pdf.string();
    nested.id = r.id;
    nested.typeset = r.typeset;
    nested.author = r.author;
    const json reply = dispatch(request::Request{std::move(nested)});
    std::error_code ec;
    fs::remove(pdf, ec);
    const auto pages = reply.find("pages");
    if (pages == reply.end() || !pages->is_number_unsigned()) {
      throw Error(ErrorKind::Other, "the PDF's page count could not be read");
    }
    return pages->get<std::uint64_t>() <= r.pages;
  };
  std::size_t candidate = 0;
  // The whole text is tried first. Otherwise a binary search keeps lo as fitting (or 0) and hi as
  // too long, assuming more paragraphs never need fewer pages. For n=10 with 6 fitting, the whole
  // text fails, then 5 fits, 7 fails and 6 fits, giving candidate 6 after 4 renders. Since mid is
  // always at least 1, zero paragraphs are never rendered.
  if (n > 0 && fits(n)) {
    candidate = n;
  } else if (n > 1) {
    std::size_t lo = 0, hi = n;
    while (lo + 1 < hi) {
      const std::size_t mid = (lo + hi) / 2;
      (fits(mid) ? lo : hi) = mid;
    }
    candidate = lo;
  }
  std::size_t keep = 0;
  // Steps back to the last non-blank body paragraph (level 0), so the cut never ends on a heading
  // or a blank line. If there is none, keep is 0.
  for (std::size_t i = candidate; i >= 1; --i) {
    const canonical::ParaInput& p = r.paragraphs[i - 1];
    if (p.level == 0 && !canonical::detail::trim_white(p.text).empty()) {
      keep = i;
      break;
    }
  }
  std::uint64_t words = 0;
  for (std::size_t i = 0; i < keep; ++i) words += util::split_whitespace(r.paragraphs[i].text).size();
  json out = json::object();
  util::json_put_u64(out, "keep", keep);
  util::json_put_u64(out, "of", n);
  util::json_put_u64(out, "words", words);
  util::json_put_u64(out, "pages", r.pages);
  out["whole"] = keep == n;
  // `next_begins` gives at most the first eight words of the first paragraph left out.
  if (keep < n) {
    const auto next = util::split_whitespace(r.paragraphs[keep].text);
    std::string begins;
    for (std::size_t i = 0; i < next.size() && i < 8; ++i) begins += (begins.empty() ? "" : " ") + std::string(next[i]);
    out["next_begins"] = begins;
  } else {
    out["next_begins"] = nullptr;
  }
  util::json_put_u64(out, "renders", renders);
  return out;
}

}  // namespace kestle::api::cases
