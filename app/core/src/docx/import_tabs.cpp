// Adding chosen parts of one DOCX file to a project as material tabs.
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"
#include "docx/docx.hpp"
#include "docx/import.hpp"
#include "docx/survey.hpp"
#include "model/store.hpp"

namespace kestle::import {

namespace {

bool name_taken(const std::vector<checkpoint::TabToSave>& tabs, std::string_view name) {
  return std::any_of(tabs.begin(), tabs.end(), [&](const checkpoint::TabToSave& t) { return t.name == name; });
}

// The name itself when free, else "Name (2)", "Name (3)"…, each try made from the name itself.
std::string free_name(const std::vector<checkpoint::TabToSave>& tabs, const std::string& name) {
  // Each try appends a number to the original name, so when "Notes" and "Notes (2)" are taken the
  // result is "Notes (3)", not "Notes (2) (2)".
  if (!name_taken(tabs, name)) return name;
  for (std::uint64_t n = 2;; ++n) {
    std::string attempt = name + " (" + std::to_string(n) + ")";
    if (!name_taken(tabs, attempt)) return attempt;
  }
}

// The separator goes only between names, and an empty list gives an empty string.
std::string join(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

}  // namespace

checkpoint::SavedState add_tabs(const store::Store& store, const std::string& parent, const std::string& path,
                                std::span<const std::string> tabs) {
  const checkpoint::SavedState base = checkpoint::load(store.root, parent);
  const docx::DocxDocument document = docx::read(path);
  store::Batch images(store);
  // Images are stored before any selection is checked, so "nothing selected to add" still leaves
  // them written.
  for (const docx::DocxImage& image : document.images) images.put(image.bytes);
  images.commit();

  // Starts from the parent's tabs, so new names are checked against them and against parts added
  // earlier in this call.
  std::vector<checkpoint::TabToSave> list = checkpoint::tabs_to_save(store.root, base);
  std::string file = survey::file_name(path);
  if (file.empty()) file = path;
  presentation::Presentation sheets = base.manifest.presentation.value_or(presentation::Presentation{});

  std::vector<std::string> added;
  for (const docx::DocxPart& part : document.parts) {
    const std::string display = survey::display_name(part);
    // An untitled body takes the file name with its ".docx" endings removed.
    const std::string would_be = part.name ? *part.name : survey::trim_docx_suffix(file);
    const bool selected = tabs.empty() || util::list_contains(tabs, display) || util::list_contains(tabs, would_be);
    if (!selected) continue;
    std::string name = free_name(list, would_be);
    // The file's sheet is keyed by display name and is stored under the tab's final, possibly
    // renamed, name.
    if (const auto sheet = document.sheets.find(display); sheet != document.sheets.end()) sheets[name] = sheet->second;
    list.push_back({name, part.kind, part.text});
    added.push_back(std::move(name));
  }
  if (added.empty()) throw Error(ErrorKind::InvalidInput, "nothing selected to add");

  checkpoint::SaveOptions options;
  options.manuscripts = checkpoint::manuscript_names(base.manifest.tabs);
  options.parent = base.id;
  options.parent_state = &base;
  options.note = "add from " + file + ": " + join(added, ", ");
  options.page = base.manifest.page;
  options.presentation = std::move(sheets);
  // The works map is empty, so no tab gets a work identity from this save.
  return checkpoint::save_with_works(store, list, options, {});
}

}  // namespace kestle::import
