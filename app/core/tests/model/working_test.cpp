/*
 * Tests the per-project working-copy file, working.json. save writes it as compact JSON with the
 * keys inside the tabs re-sorted; load reads it back from either an object or a three-element
 * array; clear deletes it once its saved_ms is at or before a given time. Each test gets its own
 * project "Book", created after KESTLE_HOME has been pointed at a fresh temporary folder. The
 * tests compare exact file bytes and exact error texts, and they check that a refused save or a
 * damaged file leaves the disk as it was.
 */
#include "model/working.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/error.hpp"
#include "base/util.hpp"
#include "error_of.hpp"
#include "model/projects.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::working {
namespace {

namespace fs = std::filesystem;
namespace json = util::json;

// Tabs as a request brings them: any JSON text, laid out compact on reading.
json::CompactText tabs_of(std::string_view text) {
  // The reader compacts as it reads, so the spaces in a request's text are gone before the value
  // reaches save.
  return json::read_text(text, [](json::Reader& r) { return r.compact(); });
}
// The empty list is the smallest tabs value that save accepts.
const json::CompactText kNoTabs{"[]"};

using kestle::testing::error_of;

class Working : public ::testing::Test {
 protected:
  // Members are built before this body runs, so tmp already exists when KESTLE_HOME is pointed
  // into it, and projects::create runs only after the variable is set.
  Working() {
    kestle::testing::ScopedEnv::set("KESTLE_HOME", (tmp / "home").string());
    project = projects::create("Book").path;
  }

  // Every assertion on bytes reads this one file inside the project folder.
  fs::path file() const { return project / "working.json"; }

  // Declared before tmp, so it is destroyed after tmp.
  kestle::testing::ScopedEnv env{"KESTLE_HOME"};
  kestle::testing::TempFolder tmp;
  fs::path project;
};

TEST_F(Working, SavedCompactWithObjectKeysInOrderAndReadBack) {
  // The time lies past 2^32 milliseconds, so it only round-trips if saved_ms is kept at full
  // 64-bit width. The keys text, name, n come back as n, name, text.
  const WorkingCopy copy{"abc", 1700000000123, tabs_of(R"([{"text":"Hi \"you\"","name":"One","n":1.5},[]])")};
  save(project, copy);
  EXPECT_EQ(util::read_file(file()),
            R"({"head":"abc","saved_ms":1700000000123,"tabs":[{"n":1.5,"name":"One","text":"Hi \"you\""},[]]})");
  EXPECT_EQ(load(project), copy);

  // A second save replaces the whole file, and an absent head is written as null rather than left
  // out.
  save(project, WorkingCopy{std::nullopt, 7, kNoTabs});
  EXPECT_EQ(util::read_file(file()), R"({"head":null,"saved_ms":7,"tabs":[]})");
  EXPECT_EQ(load(project), (WorkingCopy{std::nullopt, 7, kNoTabs}));
}

TEST_F(Working, ACopyHandedOverIsStoredAsTheSameBytes) {
  // Laid out in the tabs' own text when the reader left room for it, else in new memory.
  for (const std::optional<std::string>& head :
       {std::optional<std::string>(), std::optional<std::string>("a\"b\\c"), std::optional(std::string(300, 'h'))}) {
    for (const char* text : {R"([{"b":1,"a":"\u00e9"}, []])", "[]"}) {
      const WorkingCopy copy{head, 42, tabs_of(text)};
      save(project, copy);
      const std::string kept = util::read_file(file());
      // room true hands over the freshly read text with its spare capacity; room false hands over
      // an exact copy, so save's output cannot depend on spare room.
      for (bool room : {true, false}) {
        // A copied string keeps no spare room.
        WorkingCopy handed{head, 42, room ? tabs_of(text) : json::CompactText{std::string(copy.tabs.text)}};
        // This guards the test itself: if tabs_of stopped leaving more than 200 spare bytes, both
        // loop arms would take the same path.
        EXPECT_EQ(handed.tabs.text.capacity() > handed.tabs.text.size() + 200, room);
        save(project, std::move(handed));
        EXPECT_EQ(util::read_file(file()), kept) << text << " " << room;
        EXPECT_EQ(load(project), copy);
      }
    }
  }
  // Handing the text over by move does not skip the list check.
  WorkingCopy refused{std::nullopt, 1, tabs_of(R"({"a":1})")};
  EXPECT_EQ(error_of([&] { save(project, std::move(refused)); }), "tabs must be a list");
}

TEST_F(Working, SaveRefusesTabsThatAreNoListAndFoldersThatAreNoProject) {
  for (const char* tabs : {R"({"a":1})", R"("tabs")", "null"}) {
    EXPECT_EQ(error_of([&] {
                save(project, WorkingCopy{std::nullopt, 1, tabs_of(tabs)});
              }),
              "tabs must be a list")
        << tabs;
  }
  // None of the three refusals created the file.
  EXPECT_FALSE(fs::exists(file()));

  const fs::path empty = tmp / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(error_of([&] {
              save(empty, WorkingCopy{std::nullopt, 1, kNoTabs});
            }),
            empty.string() + " is not a project");
  EXPECT_FALSE(fs::exists(empty / "working.json"));

  // A folder of saved states is a project even without its record.
  const fs::path states = tmp / "states";
  // The only thing marking this folder as a project is its checkpoints subfolder.
  fs::create_directories(states / "checkpoints");
  save(states, WorkingCopy{std::nullopt, 1, kNoTabs});
  EXPECT_TRUE(load(states));
}

TEST_F(Working, LoadReadsBothFormsAndMissingHead) {
  EXPECT_EQ(load(project), std::nullopt);  // no file yet

  // Cases in order: an object with no head and an ignored extra key; the array form, whose tab
  // keys get re-sorted; a trailing newline; and tabs that are not a list, which load accepts
  // although save would refuse them.
  const std::pair<std::string, WorkingCopy> cases[] = {
      {R"({"saved_ms":3,"tabs":[1],"other":{"x":1}})", {std::nullopt, 3, {"[1]"}}},
      {R"(["h",4,[{"b":1,"a":2}]])", {"h", 4, {R"([{"a":2,"b":1}])"}}},
      {"[null,5,[]]\n", {std::nullopt, 5, kNoTabs}},
      {R"({"head":"h","saved_ms":6,"tabs":"not checked on reading"})", {"h", 6, {R"("not checked on reading")"}}},
  };
  for (const auto& [text, want] : cases) {
    util::write_file(file(), text);
    EXPECT_EQ(load(project), want) << text;
  }
}

// Each message carries the file name and a line and column; for example, the missing saved_ms is
// reported at column 23, the length of that text.
TEST_F(Working, DamagedFileIsRefusedWithItsPosition) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "working.json: EOF while parsing a value at line 1 column 0"},
      {R"({"head":null,"tabs":[]})", "working.json: missing field `saved_ms` at line 1 column 23"},
      {R"({"saved_ms":1,"saved_ms":2,"tabs":[]})", "working.json: duplicate field `saved_ms` at line 1 column 24"},
      {"{\"saved_ms\":-1,\n\"tabs\":[]}",
       "working.json: invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {R"({"head":5,"saved_ms":1,"tabs":[]})",
       "working.json: invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["h",1])", "working.json: invalid length 2, expected struct WorkingCopy with 3 elements at line 1 column 7"},
      {R"({"saved_ms":1,"tabs":[]} x)", "working.json: trailing characters at line 1 column 26"},
      {"\"text\"", "working.json: invalid type: string \"text\", expected struct WorkingCopy at line 1 column 6"},
  };
  for (const auto& [text, want] : cases) {
    util::write_file(file(), text);
    EXPECT_EQ(error_of([&] { load(project); }), want) << text;
    // With UINT64_MAX any saved_ms would qualify for removal, so the only thing stopping clear is
    // the parse error, which it must report just as load does.
    EXPECT_EQ(error_of([&] { clear(project, UINT64_MAX); }), want) << text;
    // Neither load nor clear may rewrite or delete a file it cannot read.
    EXPECT_EQ(util::read_file(file()), text);  // left as it was
  }
}

TEST_F(Working, ClearRemovesOnlyCopiesTakenUpToTheTime) {
  EXPECT_FALSE(clear(project, 100));  // nothing to clear

  save(project, WorkingCopy{"s", 100, kNoTabs});
  // 100 is later than 99, so the copy is newer than the cutoff and stays; at 100 the cutoff is
  // inclusive and the file is removed.
  EXPECT_FALSE(clear(project, 99));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_TRUE(clear(project, 100));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(load(project), std::nullopt);
}

TEST(WorkingCopyFields, MatchByExactName) {
  EXPECT_EQ(match_working_copy_field("head"), 0u);
  EXPECT_EQ(match_working_copy_field("saved_ms"), 1u);
  EXPECT_EQ(match_working_copy_field("tabs"), 2u);
  // Matching is case-sensitive, and an unknown name gets 3, one past the last field index.
  EXPECT_EQ(match_working_copy_field("Tabs"), 3u);
}

}  // namespace
}  // namespace kestle::working
