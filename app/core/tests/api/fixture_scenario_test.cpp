// "fixture" on an empty project: the sample novel in two drafts, built through the request road.
#include <gtest/gtest.h>

#include "base/util_json.hpp"
#include "docx_packages.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture that checks the sample novel against golden files and against the project's log,
// comments and sheets.
class Fixture : public SavedStates {
 protected:
  // Every tab's text as "restore" gives it, one line a row, so that a reviewer can read the golden file.
  std::string restored(const std::string& id) {
    std::string out;
    for (const json& t : ok(on_project("restore", {{"id", id}}))) {
      out += "tab " + util::json::quoted_for_message(t["name"].get<std::string>()) + "\n";
      std::string text = t["text"];
      for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        out += "| " + util::json::quoted_for_message(text.substr(from, end - from)) + "\n";
        if (end == std::string::npos) break;
        from = end + 1;
      }
    }
    return out;
  }
  static std::string golden(const std::string& name) {
    return util::read_file(fs::path(KESTLE_TEST_DATA) / "docx" / name);
  }
};

TEST_F(Fixture, AnEmptyProjectGetsTheSampleNovelInTwoDrafts) {
  const json r = ok(on_project("fixture"));
  EXPECT_EQ(keys_of(r), "first image manuscript second ");
  EXPECT_EQ(r["manuscript"], "The Salt Road");
  EXPECT_NE(r["first"], r["second"]);
  // The first 64 characters of sha256sum's output are the hex digest of the decoded image, and the
  // fixture's reply must name it.
  const std::string sum = run_command(
      "printf %s iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg== "
      "| base64 -d | sha256sum");
  EXPECT_EQ(r["image"], sum.substr(0, 64));

  const std::string digest = r["image"];
  std::string first = restored(r["first"]);
  std::string second = restored(r["second"]);
  // The image digest is replaced with {DOT}, so the golden text does not depend on it.
  for (std::string* text : {&first, &second}) *text = util::str_replace(*text, digest, "{DOT}");
  EXPECT_EQ(first, golden("sample-first.golden.txt"));
  EXPECT_EQ(second, golden("sample-second.golden.txt"));

  // The second draft goes on from the latest state the looks left.
  const json log = this->log();
  // The last state is the second draft, and its parent is the state just before it.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.back()["id"], r["second"]);
  EXPECT_EQ(log.back()["parent"], log[log.size() - 2]["id"]);
  EXPECT_EQ(log.back()["tabs"][0]["role"], "manuscript");

  const json comments = ok(on_project("comments", {{"tab", "The Salt Road"}}));
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0]["author"], "Ines Marlo");
  EXPECT_EQ(comments[0]["quote"], "which was itself an answer");
  EXPECT_EQ(comments[1]["text"], "Keep this exactly as dry as it is.");

  const json sheets = manifest(r["second"])["presentation"];
  std::size_t centred = 0;
  // An entry without "align" counts as not centred.
  for (const json& e : sheets["The Salt Road"]["entries"]) centred += e.value("align", "") == "center" ? 1 : 0;
  EXPECT_GE(centred, 2u) << sheets;
  EXPECT_EQ(sheets["Ladino"]["entries"][0]["face"]["name"], "Solitreo") << sheets;
}

TEST_F(Fixture, TheFirstFailingRequestIsTheWholeReply) {
  util::write_file(temp() / "file", "not a folder");
  // A project path that is a plain file makes the fixture fail without creating any checkpoints
  // folder.
  const std::string error = fails({{"cmd", "fixture"}, {"project", (temp() / "file").string()}});
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(temp() / "file" / "checkpoints"));
}

}  // namespace
}  // namespace kestle::testing
