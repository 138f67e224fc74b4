// The typeset commands through the request road: listing, saving with every refusal, deleting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api_scenario.hpp"
#include "base/util.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

// Drives the typeset commands as JSON requests through the Scenario fixture: ok expects a
// successful reply, and expect_refusals checks each request's refusal message. SetUp gives each
// test an empty book folder. typesets.json in that folder is written by saves and deletes and read
// by every command. A save or delete answers the whole list with the built-ins first, which ids
// flattens to a space-separated string. Refusal tests compare the file's bytes before and after to
// show that a refused command leaves it unchanged.
class Typesets : public Scenario {
 protected:
  std::string project() const { return (temp() / "book").string(); }
  std::filesystem::path file() const { return temp() / "book" / "typesets.json"; }

  void SetUp() override {
    Scenario::SetUp();
    std::filesystem::create_directories(temp() / "book");
  }
  // save expects success and answers the list. save_refusal only builds the request for
  // expect_refusals.
  json save(json typeset) { return ok({{"cmd", "savetypeset"}, {"project", project()}, {"typeset", typeset}}); }
  json save_refusal(json typeset) { return {{"cmd", "savetypeset"}, {"project", project()}, {"typeset", typeset}}; }
  // id and name are written over any such keys already in more.
  static json named(std::string id, std::string name, json more = json::object()) {
    more["id"] = id;
    more["name"] = name;
    return more;
  }
  static std::string ids(const json& list) {
    std::string out;
    for (const json& t : list) out += t["id"].get<std::string>() + " ";
    return out;
  }
};

TEST_F(Typesets, AProjectWithoutAFileListsTheBuiltIns) {
  const json list = ok({{"cmd", "typesets"}, {"project", project()}});
  // Only the two built-ins, as-written then manuscript.
  EXPECT_EQ(ids(list), "as-written manuscript ");
  EXPECT_EQ(list[0], json({{"id", "as-written"}, {"name", "As written"}}));
  // The dump has sorted keys, and whole numbers print as doubles such as 36.0.
  EXPECT_EQ(util::json::dump(list[1]),
            R"({"center_chapters":true,"center_scene_marks":true,"first_line_indent_pt":36.0,)"
            R"("font":"Times New Roman","id":"manuscript","justify":false,"line_spacing":2.0,"margin_in":1.0,)"
            R"("name":"Standard manuscript","one_space":true,"paper":{"height_pt":792.0,"width_pt":612.0},)"
            R"("running":{"header":{"right":"{surname} / {title} / {page}"},"omit_on_first":true},)"
            R"("size_pt":12.0,"space_after_pt":0.0})");
  // Listing falls back to the built-ins without creating typesets.json.
  EXPECT_FALSE(std::filesystem::exists(file())) << "listing writes nothing";
}

TEST_F(Typesets, SavingAppendsReplacesInPlaceAndAnswersTheList) {
  save(named("draft", "Draft", {{"size_pt", 11}}));
  save(named("wide", "Wide", {{"paper", {{"width_pt", 595.28}, {"height_pt", 841.89}}}}));
  // Saving an existing id replaces that entry where it stands, so draft stays ahead of wide.
  const json list = save(named("draft", "Draft", {{"size_pt", 10}}));
  EXPECT_EQ(ids(list), "as-written manuscript draft wide ");
  EXPECT_EQ(list[2]["size_pt"], 10.0);
  // The answer reads the paper size as float widened to double, while the file keeps 595.28 as
  // written.
  EXPECT_EQ(util::json::dump(list[3]["paper"]), R"({"height_pt":841.8900146484375,"width_pt":595.280029296875})");
  EXPECT_NE(util::read_file(file()).find("\"width_pt\": 595.28,"), std::string::npos);
  // A saved typeset may take a built-in's name.
  EXPECT_EQ(ids(save(named("mine", "Standard manuscript"))), "as-written manuscript draft wide mine ");
}

TEST_F(Typesets, EveryRefusalOfASave) {
  // Draft is saved first so that the later name " Draft " matches it: names are compared after
  // trimming, although the message quotes the name as given.
  save(named("draft", "Draft"));
  const std::string before = util::read_file(file());
  // Each range is inclusive: the failing values sit just outside, and LimitsThatPass uses the
  // ends. A 144pt page with 1in margins loses 72pt on each side and keeps nothing; 200pt with
  // 1.5in loses 216pt.
  expect_refusals({
      {save_refusal(named("manuscript", "Mine")), "manuscript is built in; save a copy under a new id"},
      {save_refusal(named("as-written", "")), "as-written is built in; save a copy under a new id"},
      // Built-in ids are compared untrimmed: " manuscript" is the author's own and reaches later checks.
      {save_refusal(named(" manuscript", "   ")), "a typeset needs an id and a name"},
      {save_refusal(named("  ", "Name")), "a typeset needs an id and a name"},
      {save_refusal(named("x", "X", {{"citation_style", "Chicago"}})), "Chicago is not a citation style this can set"},
      {save_refusal(named("x", "X", {{"size_pt", 72.5}})), "size 72.5 is outside 4\u201372"},
      {save_refusal(named("x", "X", {{"size_pt", 3}})), "size 3 is outside 4\u201372"},
      {save_refusal(named("x", "X", {{"line_spacing", 0.4}})), "line spacing 0.4 is outside 0.5\u20134"},
      {save_refusal(named("x", "X", {{"first_line_indent_pt", 145}})), "first-line indent 145 is outside 0\u2013144"},
      {save_refusal(named("x", "X", {{"space_after_pt", -1}})), "space after -1 is outside 0\u2013144"},
      {save_refusal(named("x", "X", {{"margin_in", 4.5}})), "margin 4.5 is outside 0\u20134"},
      {save_refusal(named("x", "X", {{"paper", {{"width_pt", 100.3}, {"height_pt", 500}}}})),
       "page width 100.30000305175781 is outside 144\u20132000"},
      {save_refusal(named("x", "X", {{"paper", {{"width_pt", 500}, {"height_pt", 2000.5}}}})),
       "page height 2000.5 is outside 144\u20132000"},
      {save_refusal(named("x", "X", {{"paper", {{"width_pt", 144}, {"height_pt", 144}}}, {"margin_in", 1}})),
       "a 1in margin leaves no page"},
      {save_refusal(named("x", "X", {{"paper", {{"width_pt", 612}, {"height_pt", 200}}}, {"margin_in", 1.5}})),
       "a 1.5in margin leaves no page"},
      {save_refusal(named("x", "X", {{"font", ""}})), "an empty face name; leave it unset to inherit"},
      {save_refusal(named("x", "X", {{"font", " \t"}})), "an empty face name; leave it unset to inherit"},
      {save_refusal(named("x", " Draft ")), "there is already a typeset called  Draft "},
      // The first failing check wins: the style is checked before the ranges.
      {save_refusal(named("x", "X", {{"size_pt", 100}, {"citation_style", "apa "}})),
       "apa  is not a citation style this can set"},
  });
  // Checked byte for byte: the file is neither rewritten nor reformatted by a refusal.
  EXPECT_EQ(util::read_file(file()), before) << "a refusal leaves the file as it was";
}

TEST_F(Typesets, LimitsThatPass) {
  // Every named value here sits at the top of its range and passes.
  save(named("a", "A", {{"size_pt", 72}, {"margin_in", 0}, {"line_spacing", 4}}));
  // 0.99in is 71.28pt a side, 142.56pt in all, which leaves 1.44pt of a 144pt page, so it passes
  // where 1in failed.
  save(named("b", "B", {{"size_pt", 4}, {"paper", {{"width_pt", 144}, {"height_pt", 144}}}, {"margin_in", 0.99}}));
  save(named("c", "C", {{"margin_in", 3}}));  // no paper: the page check needs one
  // A long hyphenated style name and a one-letter face both pass.
  save(named("d", "D", {{"citation_style", "modern-humanities-research-association"}, {"font", "X"}}));
  EXPECT_EQ(ids(ok({{"cmd", "typesets"}, {"project", project()}})), "as-written manuscript a b c d ");
}

TEST_F(Typesets, DeletingAndItsRefusals) {
  save(named("a", "A"));
  save(named("b", "B"));
  expect_refusals({
      {{{"cmd", "deletetypeset"}, {"project", project()}, {"id", "as-written"}}, "as-written is built in"},
      {{{"cmd", "deletetypeset"}, {"project", project()}, {"id", "x"}}, "no typeset x"},
  });
  const json list = ok({{"cmd", "deletetypeset"}, {"project", project()}, {"id", "a"}});
  // Deleting keeps the order of the remaining entries.
  EXPECT_EQ(ids(list), "as-written manuscript b ");
}

TEST_F(Typesets, ADamagedFileFailsEveryCommandAndIsKept) {
  // A list cut off mid-way, so the JSON parse fails at its end.
  util::write_file(file(), "{\"typesets\": [");
  // The parser's message, with line and column, is prefixed by the file's name and becomes the
  // refusal for every command.
  const std::string damaged = "typesets.json: EOF while parsing a list at line 1 column 14";
  expect_refusals({
      {{{"cmd", "typesets"}, {"project", project()}}, damaged},
      {save_refusal(named("x", "X")), damaged},
      {{{"cmd", "deletetypeset"}, {"project", project()}, {"id", "x"}}, damaged},
  });
  // The damaged file is kept as it was, not repaired or replaced by the save.
  EXPECT_EQ(util::read_file(file()), "{\"typesets\": [");
}

}  // namespace
}  // namespace kestle::testing
