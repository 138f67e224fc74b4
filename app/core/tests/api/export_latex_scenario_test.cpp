// "exportlatex" through the request road, and the source it writes compiled by pdfLaTeX and XeLaTeX as
// an author's publisher would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "command_output.hpp"
#include "docx_packages.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Fixture for exporting to LaTeX: save() writes a single checkpoint for one manuscript tab, and
// compile() runs one TeX engine over the exported source.
class ExportLatex : public SavedStates {
 protected:
  // One tab saved with a face, a centred line, front matter and pictures.
  void save(const std::string& text, const std::string& tab_name = "Tides") {
    // Paragraphs whose hash is empty get no sheet entry, so the looks follow the paragraph index i
    // rather than the entry count. In the first test, index 0 "# Front matter" becomes front
    // matter, index 2 "Set in EB Garamond…" gets the face, and index 3 "Centred." is centred.
    const auto hashes = canonical::paragraph_hashes(text);
    presentation::Sheet sheet;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (!hashes[i]) continue;
      presentation::Look look;
      if (i == 0) look.front = true;
      if (i == 2) look.face = presentation::Face{"EB Garamond", true};
      if (i == 3) look.align = presentation::Align::Center;
      sheet.entries.push_back({*hashes[i], i, look});
    }
    checkpoint::SaveOptions options;
    options.manuscripts = std::vector<std::string>{tab_name};
    options.presentation = presentation::Presentation{{tab_name, sheet}};
    const checkpoint::TabToSave tabs[] = {{tab_name, "prose", text}};
    // The tab is saved both as the project's only manuscript and with its own presentation sheet,
    // so exportlatex can find it by either the "manuscript" or the "tab" key.
    checkpoint::save(project(), tabs, options);
  }
  // Compiles in a folder of its own; the test fails with the log when the engine stops.
  void compile(const std::string& engine, const fs::path& tex) {
    // Each engine writes into a subfolder named after itself, so pdflatex's and xelatex's PDFs and
    // logs never overwrite one another.
    const fs::path out = tex.parent_path() / engine;
    fs::create_directories(out);
    // -halt-on-error together with nonstopmode stops at the first error instead of waiting for
    // input. The engine's own output is thrown away, so only the log tail shows when it fails.
    run_command("cd " + shell_quote(tex.parent_path()) + " && " + engine +
                " -halt-on-error -interaction=nonstopmode -output-directory=" + shell_quote(out) + " " +
                shell_quote(tex) + " >/dev/null 2>&1 || (tail -30 " + shell_quote(out / tex.stem()) + ".log; exit 1)");
    EXPECT_TRUE(fs::exists(out / (tex.stem().string() + ".pdf"))) << engine;
  }
};

TEST_F(ExportLatex, ASavedTabCompilesUnderBothEngines) {
  // The PNG is made by ImageMagick and put into the project store. The returned digest is the one
  // the text then cites as sha256:….
  const std::string png = store::put(store::open(project()), output_of("convert -size 40x30 xc:'#336699' png:-"));
  // The text mixes TeX's special characters, a note, a citation, nested and numbered lists, a form
  // feed and two images. The second image's all-'f' digest was never stored.
  save(
      "# Front matter\n"
      "A dedication, with \"quotes\", 50% & $5 -- and #tags_.\n"
      "Set in EB Garamond^[A note with *emphasis*.] @[brandel|p. 4].\n"
      "Centred.\n"
      "\n"
      "# One\n"
      "- a bullet\n"
      "  - deeper\n"
      "1. numbered\n"
      "![A blue square](sha256:" +
      png + " \"A caption\") and ![](sha256:" + std::string(64, 'f') +
      ")\n"
      "\f\n"
      "The end.");
  const fs::path tex = temp() / "out" / "tides.tex";
  const json reply = ok(on_project("exportlatex", {{"manuscript", "Tides"}, {"out", tex.string()}}));
  EXPECT_EQ(keys_of(reply), "blocks bytes figures missing_images tex warnings ");
  EXPECT_EQ(reply["tex"], tex.string());
  EXPECT_EQ(reply["bytes"], fs::file_size(tex));
  EXPECT_EQ(reply["blocks"], 11);
  EXPECT_EQ(reply["figures"], 2);
  // Only the digest that was never stored is reported missing. The stored PNG is copied next to
  // the source under media/.
  EXPECT_EQ(reply["missing_images"], json::array({std::string(64, 'f')}));
  EXPECT_THAT(reply["warnings"].dump(), HasSubstr("figure description(s)"));
  const std::string source = util::read_file(tex);
  EXPECT_THAT(source, HasSubstr("\\newfontfamily\\kestleFaceA{EB Garamond}"));
  EXPECT_THAT(source, HasSubstr("\\kestleoldsection*{Front matter}"));
  EXPECT_TRUE(fs::exists(temp() / "out" / "media" / (png + ".png")));
  compile("pdflatex", tex);
  compile("xelatex", tex);
}

// The Greek text is compiled only with XeLaTeX. The warning names the first character that pdfTeX
// cannot set.
TEST_F(ExportLatex, GreekTextCompilesUnderXelatex) {
  save(
      "# \u039f\u03b4\u03cd\u03c3\u03c3\u03b5\u03b9\u03b1\nline two\n\u0386\u03bd\u03b4\u03c1\u03b1 \u03bc\u03bf\u03b9 "
      "\u1f14\u03bd\u03bd\u03b5\u03c0\u03b5, \u039c\u03bf\u1fe6\u03c3\u03b1.");
  const fs::path tex = temp() / "greek.tex";
  // Here the tab is chosen with the "tab" key rather than "manuscript".
  const json reply = ok(on_project("exportlatex", {{"tab", "Tides"}, {"out", tex.string()}}));
  EXPECT_THAT(reply["warnings"][0].get<std::string>(), HasSubstr("outside what pdfTeX can set, the first U+039F"));
  compile("xelatex", tex);
}

TEST_F(ExportLatex, Refusals) {
  const std::string out = (temp() / "x.tex").string();
  // Before anything is saved, the export is refused before the tab name is even looked up.
  EXPECT_EQ(fails(on_project("exportlatex", {{"tab", "Tides"}, {"out", out}})), "no saved state yet");
  save("text");
  // An unknown tab is refused with a list of the tabs, each with its role in brackets.
  EXPECT_EQ(fails(on_project("exportlatex", {{"tab", "Nope"}, {"out", out}})),
            "no tab named \"Nope\". This project has: Tides (manuscript)");
}

}  // namespace
}  // namespace kestle::testing
