// Spelling against a fixture dictionary, and the project's word list, through the request road.
//
// The dictionary stands in a private XDG_CONFIG_HOME set before anything in the process asks
// for it (GLib reads that variable once), so no personal word list of the machine leaks in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "writing/spelling.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

// Runs once, before any test, as a global environment. It writes a Hunspell dictionary under
// folder_/enchant/hunspell and points XDG_CONFIG_HOME at folder_. It clears LC_ALL and LC_MESSAGES
// and sets LANG to en_US.UTF-8, so the language lookup (LC_ALL, then LC_MESSAGES, then LANG) lands
// on en_US.
class Dictionary : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path hunspell = folder_.path() / "enchant" / "hunspell";
    std::filesystem::create_directories(hunspell);
    util::write_file(hunspell / "en_US.aff", "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\n");
    // The first line of a .dic file is its word count, 7, one per listed word. Any word not
    // listed, such as "is" or "fine", counts as misspelt in the tests below.
    util::write_file(hunspell / "en_US.dic", "7\nthe\nnote\nword\nhere\nsee\na\ntext\n");
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
  }

 private:
  // Owned by the environment, which gtest keeps for the whole run, so the folder named by
  // XDG_CONFIG_HOME outlives every test.
  TempFolder folder_;
};
// Registering during static initialisation makes gtest run SetUp before the first test; gtest
// takes ownership of the pointer, and the variable only forces the call.
const auto* const kDictionary = ::testing::AddGlobalTestEnvironment(new Dictionary);

class Spelling : public Scenario {
 protected:
  // spelling.json in this folder is the list that learnword and forgetword change.
  std::string project() const { return (temp() / "book").string(); }
  std::filesystem::path file() const { return temp() / "book" / "spelling.json"; }
  // The base SetUp runs first, and the project folder is made under temp() after it.
  void SetUp() override {
    Scenario::SetUp();
    std::filesystem::create_directories(temp() / "book");
  }
  // Each request on a fresh thread, as worker threads serve them, each with its own checker.
  json on_thread(json req) {
    json out;
    // Capturing out and req by reference holds because join() waits for the thread before out is
    // returned.
    std::thread([&] { out = ok(std::move(req)); }).join();
    return out;
  }
  json words(const char* cmd, std::string word) {
    return on_thread({{"cmd", cmd}, {"project", project()}, {"word", std::move(word)}});
  }
};

// Offsets count UTF-16 units of the plain text. "^[" and "]" drop out, so in paragraph 0 "wrod"
// starts at 4. The emoji is two units, so "wrod" in paragraph 2 starts at 6. "The", though
// capitalised, is accepted. The empty paragraph adds nothing.
TEST_F(Spelling, OffsetsInThePlainTextBesideNotesCitationsAndWideCharacters) {
  const json reply = on_thread({{"cmd", "spelling"},
                                {"project", project()},
                                {"paragraphs",
                                 {"here^[wrod note]",     // the note's first word starts right after "here"
                                  "wrod@[smith]here",     // a citation parts the two words
                                  "\U0001F600 see wrod",  // one character outside the BMP before it
                                  "The text is *fine* here.", ""}}});
  EXPECT_EQ(reply["available"], true);
  // In paragraph 3 the asterisks are dropped, giving "The text is fine here.": "is" spans 9..11
  // and "fine" spans 12..16.
  EXPECT_EQ(reply["misspellings"], json::parse(R"([
      {"from": 4, "para": 0, "to": 8, "word": "wrod"},
      {"from": 0, "para": 1, "to": 4, "word": "wrod"},
      {"from": 6, "para": 2, "to": 10, "word": "wrod"},
      {"from": 9, "para": 3, "to": 11, "word": "is"},
      {"from": 12, "para": 3, "to": 16, "word": "fine"}])"));
}

TEST_F(Spelling, TheProjectsWordsInAnyCaseAreAllowed) {
  words("learnword", "Quixl");
  const json reply =
      on_thread({{"cmd", "spelling"}, {"project", project()}, {"paragraphs", {"QUIXL quixl Quixl Blorp"}}});
  EXPECT_EQ(reply["misspellings"], json::parse(R"([{"from": 18, "para": 0, "to": 23, "word": "Blorp"}])"));
  EXPECT_EQ(on_thread({{"cmd", "spelling"}, {"project", project()}, {"paragraphs", json::array()}}),
            json::parse(R"({"available": true, "misspellings": []})"));
}

TEST_F(Spelling, Suggestions) {
  EXPECT_EQ(on_thread({{"cmd", "suggestions"}, {"word", "wrod"}}), json::parse(R"({"suggestions": ["word"]})"));
  for (int most : {0, 1, 2}) {
    const json s = on_thread({{"cmd", "suggestions"}, {"word", "nte"}, {"most", most}})["suggestions"];
    // A most of 0 still allows one suggestion, since the bound is max(most, 1). The word itself
    // and an empty string must never be offered.
    EXPECT_LE(s.size(), std::max(most, 1)) << most;
    for (const json& w : s) EXPECT_TRUE(w != "nte" && w != "") << w;
  }
  // The reply is kept: a loop over a member of a temporary would read it after it is gone.
  const json reply = on_thread({{"cmd", "suggestions"}, {"word", "word"}});
  for (const json& w : reply["suggestions"]) EXPECT_NE(w, "word");
}

// Learning trims the word. Nothing left after trimming adds nothing and creates no file. A
// case-only duplicate such as "MIRA" leaves the file byte for byte as it was.
TEST_F(Spelling, LearningTrimsIgnoresCaseAndSorts) {
  EXPECT_EQ(words("learnword", "   "), json::parse(R"({"added": false, "words": []})"));
  EXPECT_FALSE(std::filesystem::exists(file())) << "nothing to add creates no file";
  EXPECT_EQ(words("learnword", " Mira "), json::parse(R"({"added": true, "words": ["Mira"]})"));
  EXPECT_EQ(util::read_file(file()),
            "{\n  \"note\": \"Words this book is allowed to invent. Not hashed, not a checkpoint.\",\n"
            "  \"words\": [\n    \"Mira\"\n  ]\n}");
  const std::string before = util::read_file(file());
  EXPECT_EQ(words("learnword", "MIRA"), json::parse(R"({"added": false, "words": ["Mira"]})"));
  EXPECT_EQ(util::read_file(file()), before);

  // Stored out of order, with a number among the words: the next learning sorts and drops it.
  util::write_file(file(), R"({"words": ["b", 7, "Apple", "apple", "C"]})");
  // The stored non-string 7 is dropped, and the words come back in case-insensitive order, with
  // "Apple" ahead of "apple" as they were stored.
  EXPECT_EQ(words("learnword", "\u00c9clair"),
            json::parse(R"({"added": true, "words": ["Apple", "apple", "b", "C", "\u00c9clair"]})"));
}

// Forgetting does not trim: " Mira" matches nothing. "MIRA" removes both "Mira" and "mira" and
// leaves the others in stored order. An emptied list is still written, as "words": [].
TEST_F(Spelling, ForgettingRemovesEveryCaseAndKeepsTheOrder) {
  util::write_file(file(), R"({"words": ["zed", "Mira", "alpha", "mira"]})");
  EXPECT_EQ(words("forgetword", " Mira"),
            json::parse(R"({"removed": false, "words": ["zed", "Mira", "alpha", "mira"]})"));
  EXPECT_EQ(words("forgetword", "MIRA"), json::parse(R"({"removed": true, "words": ["zed", "alpha"]})"));
  words("forgetword", "zed");
  EXPECT_EQ(words("forgetword", "alpha"), json::parse(R"({"removed": true, "words": []})"));
  EXPECT_NE(util::read_file(file()).find("\"words\": []"), std::string::npos);
}

// A truncated list reads as empty for checking, forgetting and learning. Learning writes a fresh
// list, and exactly one file with the unreadable- prefix keeps the old bytes unchanged.
TEST_F(Spelling, AnUnreadableListIsMovedAsideNotReplaced) {
  util::write_file(file(), "{\"words\": [\"Mira\", ");
  EXPECT_EQ(on_thread({{"cmd", "spelling"}, {"project", project()}, {"paragraphs", {"Mira"}}})["misspellings"].size(),
            1u)
      << "the check reads it as empty";
  EXPECT_EQ(words("forgetword", "Mira"), json::parse(R"({"removed": false, "words": []})"));
  EXPECT_EQ(words("learnword", "Orin"), json::parse(R"({"added": true, "words": ["Orin"]})"));
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(temp() / "book")) {
    if (e.path().filename().string().starts_with("spelling.json.unreadable-")) {
      ++kept;
      EXPECT_EQ(util::read_file(e.path()), "{\"words\": [\"Mira\", ");
    }
  }
  EXPECT_EQ(kept, 1);
}

// Unset and empty variables are skipped. "en_GB.UTF-8" loses its codeset and "de_AT@euro" its
// modifier, and a set LC_ALL wins over the rest.
TEST(UserLanguage, FromTheLocaleVariablesInOrder) {
  ScopedEnv env{"LC_ALL", "LC_MESSAGES", "LANG"};
  ScopedEnv::set("LC_ALL", std::nullopt);
  ScopedEnv::set("LC_MESSAGES", "");
  ScopedEnv::set("LANG", "en_GB.UTF-8");
  EXPECT_EQ(spelling::user_language(), "en_GB");
  ScopedEnv::set("LC_MESSAGES", "de_AT@euro");
  EXPECT_EQ(spelling::user_language(), "de_AT");
  ScopedEnv::set("LC_ALL", "fr_CA");
  EXPECT_EQ(spelling::user_language(), "fr_CA");
}

// In "a😀b" the units are a=0, the emoji 1..2 and b=3, so unit 3 has two characters before it. Unit
// 99 lies past the end and gives the full count, 3.
TEST(Utf16Offsets, CountCharactersBeforeTheUnit) {
  EXPECT_EQ(spelling::utf16_to_char_offset("a\U0001F600b", 0), 0u);
  EXPECT_EQ(spelling::utf16_to_char_offset("a\U0001F600b", 3), 2u);
  EXPECT_EQ(spelling::utf16_to_char_offset("a\U0001F600b", 99), 3u);
}

}  // namespace
}  // namespace kestle::testing
