// "typesets.json": its exact text, its lenient reader and the errors of a damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "error_of.hpp"
#include "export/typesets.hpp"
#include "temp_folder.hpp"

namespace kestle::typesets {
namespace {

using testing::error_of;

// Every field is set, so the golden file covers each key. The hands are listed "b" before "a", so
// the golden text also fixes the order in which they are written.
Typeset full() {
  Typeset t{.id = "full", .name = "Every choice"};
  // Paper holds floats, and 595.28f widens to 595.280029296875; the PlainNumber test below pins
  // that exact text.
  t.paper = Paper{595.28f, 841.89f};
  t.margin_in = 1.25;
  t.font = "EB Garamond";
  t.size_pt = 11.5;
  t.line_spacing = 1.15;
  t.first_line_indent_pt = 18;
  t.space_after_pt = 0;
  t.indent_after_heading = false;
  t.justify = true;
  t.chapter_page_break = true;
  t.center_chapters = false;
  t.center_scene_marks = true;
  t.scene_break = "* * *";
  t.one_space = false;
  t.citation_style = "chicago-notes";
  // The header's left and centre are empty strings, and the second test shows that empty parts are
  // left out of the written text.
  t.running = running::Running{{"", "", "{surname} / {title} / {page}"}, {"{author}", "{page}", "of {pages}"}, true};
  t.hands = {{"b", "second"}, {"a", "first"}};
  return t;
}

// Each test gets a fresh folder. put writes raw text straight to the file, so the reader tests can
// start from text the writer would never produce.
class TypesetsFile : public ::testing::Test {
 protected:
  testing::TempFolder dir;
  std::filesystem::path file() const { return dir / "typesets.json"; }
  void put(std::string_view text) { util::write_file(file(), text); }
};

// The written text must match the golden file byte for byte, and reading it back must give an
// equal list. "bare" checks a typeset with only an id and a name.
TEST_F(TypesetsFile, WritesTheGoldenTextAndReadsItBack) {
  const std::vector<Typeset> list = {full(), Typeset{.id = "bare", .name = "Bare"}};
  write_file(dir.path(), list);
  EXPECT_EQ(util::read_file(file()),
            util::read_file(std::filesystem::path(KESTLE_TEST_DATA) / "export/typesets_golden.json"));
  EXPECT_EQ(read_file(dir.path()), list);
}

TEST_F(TypesetsFile, EmptyListsAndRunningHeads) {
  write_file(dir.path(), {});
  // The text is exact: two-space indent and no final newline.
  EXPECT_EQ(util::read_file(file()), "{\n  \"typesets\": []\n}");

  // The three Running cases cover only the first-page flag set, nothing set at all, and only the
  // header's right part set.
  Typeset only_flag{.id = "a", .name = "A", .running = running::Running{{}, {}, true}};
  Typeset empty_running{.id = "b", .name = "B", .running = running::Running{}};
  Typeset right_only{.id = "c", .name = "C", .running = running::Running{{"", "", "{page}"}, {}, false}};
  write_file(dir.path(), {only_flag, empty_running, right_only});
  const std::string text = util::read_file(file());
  EXPECT_NE(text.find("\"running\": {\n        \"omit_on_first\": true\n      }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"running\": {}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"header\": {\n          \"right\": \"{page}\"\n        }\n      }"), std::string::npos) << text;
  // An empty "running": {} reads back as an empty Running that is present, not as an absent one.
  EXPECT_EQ(read_file(dir.path())[1].running, running::Running{});
}

TEST_F(TypesetsFile, MissingOrEmptyFilesListTheBuiltIns) {
  for (const char* text : {"", "{}", "{\"typesets\": []}", "{\"typesets\": null}"}) {
    // "" writes nothing. It runs first in a fresh folder, so it covers a missing file; any later
    // case would leave a file behind.
    if (*text) put(text);
    if (std::string(text) == "{\"typesets\": null}") {
      // 15 is the length of "typesets.json: ". A null list is a type error, not an empty list.
      EXPECT_EQ(error_of([&] { list(dir.path()); }).substr(0, 15), "typesets.json: ") << "null is a wrong type";
      continue;
    }
    const std::vector<Typeset> all = list(dir.path());
    ASSERT_EQ(all.size(), 2u) << text;
    EXPECT_EQ(all[0].id, "as-written");
    EXPECT_EQ(all[1].id, "manuscript");
  }
}

// Unknown keys at any depth are ignored, key order does not matter, null leaves an optional field
// unset, and a missing omit_on_first reads as false.
TEST_F(TypesetsFile, ReadsLeniently) {
  put(R"({"typesets": [{"name": "N", "id": "x", "font": null, "paper": null, "extra": {"a": [1]},
          "running": {"header": {"left": "L"}}, "size_pt": 12}], "other": 1})");
  const std::vector<Typeset> saved = read_file(dir.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved[0].font);
  EXPECT_FALSE(saved[0].paper);
  EXPECT_EQ(saved[0].size_pt, 12.0);
  EXPECT_EQ(saved[0].running->header.left, "L");
  EXPECT_FALSE(saved[0].running->omit_on_first);
}

// Each message names the file and gives a line and column. In the missing-id row, column 27 is the
// "}" that closes the entry; in the trailing-characters row, column 18 is the "x".
TEST_F(TypesetsFile, DamagedFilesFailWithTheFileName) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {R"({"typesets": [{"id": "a", "name": "A", "size_pt": 1, "size_pt": 2}]})",
       "typesets.json: duplicate field `size_pt` at line 1 column 62"},
      {R"({"typesets": [{"name": "A"}]})", "typesets.json: missing field `id` at line 1 column 27"},
      {R"({"typesets": [{"id": "a", "name": "A", "paper": {"width_pt": 1}}]})",
       "typesets.json: missing field `height_pt` at line 1 column 63"},
      {R"({"typesets": [{"id": "a", "name": "A", "justify": "yes"}]})",
       "typesets.json: invalid type: string \"yes\", expected a boolean at line 1 column 55"},
      {R"({"typesets": []} x)", "typesets.json: trailing characters at line 1 column 18"},
      {R"([1])", "typesets.json: invalid type: integer `1`, expected a sequence at line 1 column 2"},
  };
  for (const auto& row : rows) {
    put(row.text);
    const std::string error = error_of([&] { read_file(dir.path()); });
    EXPECT_EQ(error.substr(0, 15), "typesets.json: ") << row.text;
    EXPECT_EQ(error, row.want) << row.text;
  }
}

// No exponent, even for 1e21. A float widened to double keeps its binary value, so 595.28f prints
// every digit of 595.280029296875.
TEST(PlainNumber, NoExponentNoTrailingZeros) {
  EXPECT_EQ(plain_number(4), "4");
  EXPECT_EQ(plain_number(0.5), "0.5");
  EXPECT_EQ(plain_number(2000), "2000");
  EXPECT_EQ(plain_number(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_number(static_cast<double>(595.28f)), "595.280029296875");
}

}  // namespace
}  // namespace kestle::typesets
