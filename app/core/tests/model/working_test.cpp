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
using nlohmann::json;

using kestle::testing::error_of;

class Working : public ::testing::Test {
 protected:
  Working() {
    kestle::testing::ScopedEnv::set("KESTLE_HOME", (tmp / "home").string());
    project = projects::create("Book").path;
  }

  fs::path file() const { return project / "working.json"; }

  kestle::testing::ScopedEnv env{"KESTLE_HOME"};
  kestle::testing::TempFolder tmp;
  fs::path project;
};

TEST_F(Working, SavedCompactWithObjectKeysInOrderAndReadBack) {
  const WorkingCopy copy{"abc", 1700000000123, json::parse(R"([{"text":"Hi \"you\"","name":"One","n":1.5},[]])")};
  save(project, copy);
  EXPECT_EQ(util::read_file(file()),
            R"({"head":"abc","saved_ms":1700000000123,"tabs":[{"n":1.5,"name":"One","text":"Hi \"you\""},[]]})");
  EXPECT_EQ(load(project), copy);

  save(project, WorkingCopy{std::nullopt, 7, json::array()});
  EXPECT_EQ(util::read_file(file()), R"({"head":null,"saved_ms":7,"tabs":[]})");
  EXPECT_EQ(load(project), (WorkingCopy{std::nullopt, 7, json::array()}));
}

TEST_F(Working, SaveRefusesTabsThatAreNoListAndFoldersThatAreNoProject) {
  for (const char* tabs : {R"({"a":1})", R"("tabs")", "null"}) {
    EXPECT_EQ(error_of([&] {
                save(project, WorkingCopy{std::nullopt, 1, json::parse(tabs)});
              }),
              "tabs must be a list")
        << tabs;
  }
  EXPECT_FALSE(fs::exists(file()));

  const fs::path empty = tmp / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(error_of([&] {
              save(empty, WorkingCopy{std::nullopt, 1, json::array()});
            }),
            empty.string() + " is not a project");
  EXPECT_FALSE(fs::exists(empty / "working.json"));

  // A folder of saved states is a project even without its record.
  const fs::path states = tmp / "states";
  fs::create_directories(states / "checkpoints");
  save(states, WorkingCopy{std::nullopt, 1, json::array()});
  EXPECT_TRUE(load(states));
}

TEST_F(Working, LoadReadsBothFormsAndMissingHead) {
  EXPECT_EQ(load(project), std::nullopt);  // no file yet

  const std::pair<std::string, WorkingCopy> cases[] = {
      {R"({"saved_ms":3,"tabs":[1],"other":{"x":1}})", {std::nullopt, 3, json::parse("[1]")}},
      {R"(["h",4,[{"b":1,"a":2}]])", {"h", 4, json::parse(R"([{"a":2,"b":1}])")}},
      {"[null,5,[]]\n", {std::nullopt, 5, json::array()}},
      {R"({"head":"h","saved_ms":6,"tabs":"not checked on reading"})", {"h", 6, "not checked on reading"}},
  };
  for (const auto& [text, want] : cases) {
    util::write_file(file(), text);
    EXPECT_EQ(load(project), want) << text;
  }
}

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
    EXPECT_EQ(error_of([&] { clear(project, UINT64_MAX); }), want) << text;
    EXPECT_EQ(util::read_file(file()), text);  // left as it was
  }
}

TEST_F(Working, ClearRemovesOnlyCopiesTakenUpToTheTime) {
  EXPECT_FALSE(clear(project, 100));  // nothing to clear

  save(project, WorkingCopy{"s", 100, json::array()});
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
  EXPECT_EQ(match_working_copy_field("Tabs"), 3u);
}

}  // namespace
}  // namespace kestle::working
