#pragma once
// Reply records as JSON values. Objects list their members in byte order of their keys
// whatever order they are put in; an unset optional member is written as null and stays
// present, except in typesets, where unset members are left out.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/report.hpp"
#include "export/docx_export.hpp"
#include "export/html.hpp"
#include "export/latex.hpp"
#include "export/typesets.hpp"
#include "export/typst.hpp"
#include "model/checkpoint.hpp"
#include "model/projects.hpp"
#include "model/working.hpp"
#include "writing/goals.hpp"

namespace kestle::reply {

// Null when there is no working copy; the tabs come back as stored.
nlohmann::json encode_working_copy(std::optional<working::WorkingCopy> copy);
nlohmann::json encode_tab_texts(std::vector<checkpoint::TabText> texts);
nlohmann::json encode_value_list(std::vector<nlohmann::json> values);
nlohmann::json encode_string_list(std::span<const std::string> strings);
nlohmann::json encode_project_summary(const projects::ProjectSummary& summary);
nlohmann::json encode_project_summaries(std::span<const projects::ProjectSummary> summaries);
nlohmann::json encode_project_check(const projects::ProjectCheck& check);
nlohmann::json encode_word_progress(const goals::WordProgress& progress);
nlohmann::json encode_build_info(const report::BuildInfo& info);
nlohmann::json encode_typesets(std::span<const typesets::Typeset> list);
// {"bytes", "docx", "figures", "missing_images", "paragraphs", "warnings"}; the embedded faces stay out.
nlohmann::json encode_docx_outcome(const docx_out::DocxOutcome& outcome);
// {"blocks", "bytes", "figures", "missing_images", "tex", "warnings"}.
nlohmann::json encode_latex_report(const latex::LatexReport& report);
// {"bytes", "figures", "fonts", "missing_images", "pages", "pdf", "warnings"}; null for an unknown page
// count or face list. The selection export names the path "path" instead of "pdf".
nlohmann::json encode_typst_export(const typst::TypstExport& result, std::string_view path_key = "pdf");
// {"bytes", "figures", "headings", "missing_images", "path", "warnings"} of an HTML or EPUB export.
nlohmann::json encode_html_result(const html::HtmlResult& result);

nlohmann::json string_map_value(const std::map<std::string, std::string>& map);

}  // namespace kestle::reply
