// Typesets and exports: the author's named typesetting choices and the commands that write a tab
// out in another format.
#include <filesystem>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "export/docx_export.hpp"
#include "export/fonts.hpp"
#include "export/typesets.hpp"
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

// The tab as saved, with its saved looks and the DOCX defaults: no typeset, no running heads, no
// citations rendered. Level-1 headings start a page only in a manuscript.
json run(request::ExportDocx&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load_or_latest(store.root, r.id);
  const auto [tab, text] = checkpoint::tab_text(store.root, state.manifest.tabs, r.tab);
  presentation::DocxSettings settings = presentation::docx_defaults(tab.name, state.manifest.page);
  settings.looks = resolve_paragraph_presentation(state.manifest, tab.name, text);
  settings.chapter_page_break = tab.is_manuscript();
  return reply::encode_docx_outcome(docx_out::export_docx(store.root, text, settings, r.out));
}

}  // namespace kestle::api::cases
