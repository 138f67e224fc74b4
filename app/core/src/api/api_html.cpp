// HTML and EPUB exports of one tab as it was saved: no typeset, no running heads, citations left
// as they are written.
#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "export/html.hpp"
#include "model/checkpoint.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {
namespace {

using Exporter = html::HtmlResult (*)(const std::filesystem::path&, std::string_view, const html::HtmlMeta&,
                                      const presentation::HtmlSettings&, const std::filesystem::path&);

// The latest saved state unless `id` names one; never the unsaved working copy.
nlohmann::json export_tab(std::string_view project, const std::string& tab, const std::string& out,
                          const std::optional<std::string>& id, Exporter exporter) {
  const store::Store store = open_project(project);
  const checkpoint::SavedState state = checkpoint::load_or_latest(store.root, id);
  const auto [ref, text] = checkpoint::tab_text(store.root, state.manifest.tabs, tab);
  const auto [meta, settings] = html::export_settings(state.manifest, ref, text);
  return reply::encode_html_result(exporter(store.root, text, meta, settings, out));
}

}  // namespace

nlohmann::json run(request::ExportHtml&& r) { return export_tab(r.project, r.tab, r.out, r.id, html::export_html); }

nlohmann::json run(request::ExportEpub&& r) { return export_tab(r.project, r.tab, r.out, r.id, html::export_epub); }

}  // namespace kestle::api::cases
