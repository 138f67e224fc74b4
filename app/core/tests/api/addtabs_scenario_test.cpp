// "addtabs" through the request road: chosen parts of one DOCX file become material tabs of a new
// state on the given parent, renamed where a name is taken, with their sheets and a note.
#include <gtest/gtest.h>

#include "docx_packages.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string para_xml(const std::string& text, const std::string& style = "") {
  const std::string props = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  return "<w:p>" + props + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}
std::string title_xml(const std::string& text) { return para_xml(text, "Title"); }

class AddTabs : public SavedStates {
 protected:
  // A package whose body holds the paragraphs, on an A4 page so that every part has a sheet.
  std::string docx(const std::string& name, const std::string& paragraphs) {
    const fs::path path = temp() / name;
    ZipBuilder()
        .add("word/document.xml",
             "<w:document><w:body>" + paragraphs +
                 "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>")
        .write(path);
    return path.string();
  }

  json add(const std::string& parent, const std::string& path, json tabs) {
    json req = on_project("addtabs", {{"parent", parent}, {"path", path}});
    if (!tabs.is_null()) req["tabs"] = std::move(tabs);
    return ok(std::move(req));
  }

  static std::string names_of(const json& row) {
    std::string out;
    for (const json& t : row["tabs"]) out += t["name"].get<std::string>() + "/" + t["role"].get<std::string>() + " ";
    return out;
  }

  // "Book" is the manuscript, "Chapter 1" material.
  json start() {
    checkpoint(json::array({tab("Book", {para("It began.")}), tab("Chapter 1", {para("Old chapter.")}, "notes")}));
    return ok(on_project("settabrole", {{"tab", "Book"}, {"role", "manuscript"}}));
  }
};

TEST_F(AddTabs, TakenNamesAreNumberedFromTheNameEachTimeAndTheNewStateFollowsItsParent) {
  const json head = start();
  const std::string file =
      docx("chapters.docx", para_xml("Loose opening words.") + title_xml("Chapter 1") + para_xml("First take.") +
                                title_xml("Chapter 1") + para_xml("Second take.") + title_xml("Epilogue"));
  const json row = add(head["id"], file, {"Chapter 1"});
  EXPECT_EQ(testing::keys_of(row), testing::keys_of(head));
  EXPECT_EQ(row["parent"], head["id"]);
  EXPECT_EQ(row["note"], "add from chapters.docx: Chapter 1 (2), Chapter 1 (3)");
  EXPECT_EQ(row["cut"], nullptr);
  EXPECT_EQ(row["page"], head["page"]);
  EXPECT_EQ(names_of(row), "Book/manuscript Chapter 1/material Chapter 1 (2)/material Chapter 1 (3)/material ");
  EXPECT_EQ(row["tabs"][0]["work"], head["tabs"][0]["work"]);

  const json texts = ok(on_project("restore", {{"id", row["id"]}}));
  EXPECT_EQ(texts,
            json::parse(R"j([{"name": "Book", "text": "It began."}, {"name": "Chapter 1", "text": "Old chapter."},
      {"name": "Chapter 1 (2)", "text": "First take."}, {"name": "Chapter 1 (3)", "text": "Second take."}])j"));
  // The sheet of the file's "Chapter 1" (the later of the two) travels under each new name.
  const json sheets = manifest(row["id"])["presentation"];
  EXPECT_TRUE(sheets.contains("Chapter 1 (2)") && sheets.contains("Chapter 1 (3)")) << sheets;
  EXPECT_FALSE(sheets.contains("Chapter 1"));

  // Every part when none is named, the untitled body under the file's name, empty parts included.
  const json all = add(row["id"], file, nullptr);
  EXPECT_EQ(all["note"], "add from chapters.docx: chapters, Chapter 1 (4), Chapter 1 (5), Epilogue");
  EXPECT_EQ(all["tabs"].back()["kind"], "empty");
}

TEST_F(AddTabs, PartsAreChosenByDisplayNameOrByTheTabNameTheyWouldGet) {
  const std::string head = start()["id"];
  const std::string essay = docx("Essay.docx.docx", para_xml("An untitled body."));
  EXPECT_EQ(add(head, essay, {"(main)"})["note"], "add from Essay.docx.docx: Essay");
  EXPECT_EQ(add(head, essay, {"Essay"})["note"], "add from Essay.docx.docx: Essay");
  const std::string research =
      docx("Research.docx", title_xml("Notes") + para_xml("A note.") + title_xml("Timeline") + para_xml("1907."));
  EXPECT_EQ(add(head, research, {"Timeline", "Notes"})["note"], "add from Research.docx: Notes, Timeline");
}

TEST_F(AddTabs, RefusalsWriteNoState) {
  const json head = start();
  const std::string file = docx("Research.docx", title_xml("Notes") + para_xml("A note."));
  const std::size_t states = log().size();
  expect_refusals({
      {on_project("addtabs", {{"parent", head["id"]}, {"path", file}, {"tabs", {"Timeline"}}}),
       "nothing selected to add"},
      {on_project("addtabs", {{"parent", head["id"]}, {"path", (temp() / "gone.docx").string()}}),
       "No such file or directory (os error 2)"},
  });
  EXPECT_EQ(log().size(), states);

  // A parent tab whose text is gone must not come back empty in the new state.
  const std::string chunk = head["tabs"][1]["chunk"];
  fs::remove(fs::path(project()) / "objects" / chunk.substr(0, 2) / chunk.substr(2));
  EXPECT_EQ(fails(on_project("addtabs", {{"parent", head["id"]}, {"path", file}})),
            "No such file or directory (os error 2)");
  EXPECT_EQ(log().size(), states);
}

}  // namespace
}  // namespace kestle::testing
