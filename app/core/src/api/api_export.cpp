// Typesets and exports: the author's named typesetting choices and the commands that write a tab
// out in another format.
#include <filesystem>
#include <tuple>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "export/docx_export.hpp"
#include "export/fonts.hpp"
#include "export/latex.hpp"
#include "export/typesets.hpp"
#include "export/typst.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {

using nlohmann::json;

// The project's store is not opened: typesets live beside it, and listing writes nothing.
json run(request::Typesets&& r) { return reply::encode_typesets(typesets::list(r.project)); }

// A refusal answers the refusal, never the list.
json run(request::SaveTypeset&& r) {
  typesets::save(r.project, r.typeset);
  return reply::encode_typesets(typesets::list(r.project));
}

json run(request::DeleteTypeset&& r) {
  typesets::delete_typeset(r.project, r.id);
  return reply::encode_typesets(typesets::list(r.project));
}

json run(request::Fonts&&) { return fonts::fonts_reply(fonts::list_fonts()); }

namespace {

// A tab of a saved state (the latest unless named) with its text and its looks placed on it.
struct SavedTab {
  store::Store store;
  checkpoint::SavedState state;
  checkpoint::TabRef tab;
  std::string text;
  presentation::PlacedSheet looks;
};

SavedTab saved_tab(std::string_view project, const std::optional<std::string>& id, std::string_view name) {
  SavedTab t{open_project(project), {}, {}, {}, {}};
  t.state = checkpoint::load_or_latest(t.store.root, id);
  std::tie(t.tab, t.text) = checkpoint::tab_text(t.store.root, t.state.manifest.tabs, name);
  t.looks = resolve_paragraph_presentation(t.state.manifest, t.tab.name, t.text);
  return t;
}

// The format's defaults with the tab's looks; level-1 headings start a page only in a manuscript.
template <class Defaults>
auto tab_settings(Defaults defaults, SavedTab& t) {
  auto settings = defaults(t.tab.name, t.state.manifest.page);
  settings.looks = std::move(t.looks);
  settings.chapter_page_break = t.tab.is_manuscript();
  return settings;
}

}  // namespace

// The whole-tab exports take the tab as saved, with its saved looks and the format's defaults: no
// typeset, no running heads, no citations rendered. Level-1 headings start a page only in a manuscript.
json run(request::ExportDocx&& r) {
  SavedTab t = saved_tab(r.project, r.id, r.tab);
  const presentation::DocxSettings settings = tab_settings(presentation::docx_defaults, t);
  return reply::encode_docx_outcome(docx_out::export_docx(t.store.root, t.text, settings, r.out));
}

json run(request::ExportLatex&& r) {
  SavedTab t = saved_tab(r.project, r.id, r.tab);
  const presentation::LatexSettings settings = tab_settings(presentation::latex_defaults, t);
  return reply::encode_latex_report(latex::export_latex(t.store.root, t.text, settings, r.out));
}

// Without running heads or citations; the project's own "fonts" folder, when it is one, is the one
// extra folder the typesetter searches.
json run(request::ExportTypst&& r) {
  SavedTab t = saved_tab(r.project, r.id, r.manuscript);
  const presentation::TypstSettings settings = tab_settings(presentation::typst_defaults, t);
  return reply::encode_typst_export(
      typst::export_pdf(t.store.root, t.text, settings, r.out, typst::project_font_dirs(t.store.root)));
}

}  // namespace kestle::api::cases
