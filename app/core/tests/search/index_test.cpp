// The index file, its sources and chunks, and the refresh that keeps it in step with the project.
#include "search/index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "run_program.hpp"
#include "temp_folder.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;

// n distinct words, starting at a given number so that paragraphs differ.
std::string words(std::size_t n, std::size_t from = 0) {
  // Writes "w<from> w<from+1> …", so words(3, 1000) is "w1000 w1001 w1002".
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? " w" : "w") + std::to_string(from + i);
  return out;
}

// Columns come back joined by "|" with one line per row, which is the form the expected strings
// below use.
std::string sqlite_shell(const fs::path& file, const std::string& sql) {
  return run_program({"sqlite3", "-batch", "-separator", "|", file.string(), sql});
}

// Each save on top of the history's last state, as the page saves.
checkpoint::SavedState save(const fs::path& project, std::vector<checkpoint::TabToSave> tabs) {
  // The new state's parent is the last one listed, or none on a fresh project.
  const std::vector<checkpoint::SavedState> history = checkpoint::list(project);
  checkpoint::SaveOptions options;
  if (!history.empty()) options.parent = history.back().id;
  return checkpoint::save(project, tabs, options);
}

// Traced from the cases: paragraphs 0 and 1 (300 words) reach 200 and close {0,2}. The next chunk
// reopens at paragraph 1, giving {1,2}, and {2,1} ends it. A final one-paragraph chunk of 20 words
// is dropped, while one of 21 is kept.
TEST(IndexChunks, CutAt200WordsCarryingOneParagraph) {
  struct Case {
    const char* name;
    std::vector<std::size_t> paragraph_words;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // first_para, para_count
  } cases[] = {
      {"three of 150", {150, 150, 150}, {{0, 2}, {1, 2}, {2, 1}}},
      {"200 then a tail of 20 is dropped", {200, 20}, {{0, 1}, {0, 2}}},
      {"200 then 21 keeps the tail", {200, 21}, {{0, 1}, {0, 2}, {1, 1}}},
      {"under 200 in all is one chunk", {5, 0, 7}, {{0, 3}}},
      {"a short source is kept whole", {3}, {{0, 1}}},
      {"empty", {0}, {{0, 1}}},
      {"a long paragraph alone, then carried", {450, 30}, {{0, 1}, {0, 2}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paragraphs;
    // The offset i*1000 keeps each paragraph's words apart from the others.
    for (std::size_t i = 0; i < c.paragraph_words.size(); ++i)
      paragraphs.push_back(words(c.paragraph_words[i], i * 1000));
    const std::vector<index::IndexChunk> got = index::chunk_paragraphs(paragraphs);
    ASSERT_EQ(got.size(), c.chunks.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first_para, c.chunks[k].first);
      EXPECT_EQ(got[k].para_count, c.chunks[k].second);
      // A chunk's text must be its paragraphs joined with single newlines.
      std::string text;
      for (std::uint64_t p = got[k].first_para; p < got[k].first_para + got[k].para_count; ++p)
        text += (p > got[k].first_para ? "\n" : "") + paragraphs[p];
      EXPECT_EQ(got[k].text, text);
    }
  }
}

// words(196) plus a, b and c is 199 words. Adding d makes the 200th.
TEST(IndexChunks, WordsAreRunsBetweenUnicodeWhiteSpace) {
  // The ideographic space, the tab and the no-break space all separate words: 199 words stay one
  // chunk, the 200th closes it (and a paragraph that closes a chunk alone opens the next too).
  const std::string p = words(196) + "\u3000a\tb\u00a0c";
  EXPECT_EQ(index::chunk_paragraphs(std::vector<std::string>{p}).size(), 1u);
  EXPECT_EQ(index::chunk_paragraphs(std::vector<std::string>{p + " d"}).size(), 2u);
}

// A text block holding the given string.
cards::Block text(std::string t) { return {cards::Block::Text{std::move(t)}}; }
// Each item carries a link, so the card tests can check that links never reach the texts.
cards::Block list(std::optional<std::string> label, std::vector<std::string> items) {
  cards::Block::List l{.label = std::move(label)};
  for (auto& i : items) l.items.push_back({std::move(i), "https://example.org/x"});
  return {std::move(l)};
}
// The 64-character string stands in the digest slot, which must not be indexed.
cards::Block image(std::string alt) { return {cards::Block::Image{std::string(64, 'a'), std::move(alt)}}; }
cards::Block gallery(std::optional<std::string> label, std::vector<cards::Shot> shots) {
  return {cards::Block::Gallery{std::move(label), std::move(shots)}};
}

// Labels come before items, and a gallery gives its caption before its alt. Blank items, the blank
// alt and the absent caption drop out. A card whose only text is blank yields no texts.
TEST(IndexCards, TextsAreTrimmedNonBlankAndNeverLinksOrDigests) {
  const std::vector<cards::Block> blocks{
      text("  Opening  "),
      list("Cast", {"Ann", " ", "Bo"}),
      image(" "),
      gallery(std::nullopt,
              {{std::string(64, 'b'), "Harbour", "boats"}, {std::string(64, 'c'), std::nullopt, "gulls"}}),
  };
  EXPECT_EQ(index::card_texts(blocks),
            (std::vector<std::string>{"Opening", "Cast", "Ann", "Bo", "Harbour", "boats", "gulls"}));
  EXPECT_TRUE(index::card_texts(std::vector<cards::Block>{image("  ")}).empty());
}

// t60 is 60 characters but 61 bytes. The card's own title is trimmed but never cut. A block's text
// over 60 characters keeps 60 and gains an ellipsis. A blank list label skips the whole list,
// items included, so the next block wins.
TEST(IndexCards, TitleFromTheCardOrItsFirstUsableBlock) {
  const std::string t60 = std::string(59, 'x') + "\u00e9";
  struct Case {
    const char* name;
    std::string title;
    std::vector<cards::Block> blocks;
    std::string want;
  } cases[] = {
      {"own title kept whole", "  " + std::string(80, 'T') + " ", {text("body")}, std::string(80, 'T')},
      {"61 characters are cut", " ", {text(t60 + "y")}, t60 + "\u2026"},
      {"60 characters stay", "", {text(" " + t60 + " ")}, t60},
      {"a blank label wins over items, then the next block", "", {list(" ", {"Ann"}), text("Next")}, "Next"},
      {"a list without label gives its first item", "", {list(std::nullopt, {" Ann ", "Bo"})}, "Ann"},
      {"an image's alt", "", {image("Map")}, "Map"},
      {"a gallery's caption before alt", "", {gallery(std::nullopt, {{"h", "Cap", "alt"}})}, "Cap"},
      {"a gallery's alt without caption", "", {gallery(std::nullopt, {{"h", std::nullopt, "alt"}})}, "alt"},
      {"nothing usable", "", {image(" "), list(std::nullopt, {})}, "Untitled card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(index::card_title(c.title, c.blocks), c.want);
  }
}

// Only a non-blank string name in an object is used, and it is trimmed. A missing or broken file,
// a blank or non-string name, and an array all fall back to the folder's name.
TEST(IndexDisplayName, ProjectNameElseFolder) {
  TempFolder temp;
  const fs::path project = temp / "Folder Name";
  fs::create_directories(project);
  struct Case {
    const char* meta;  // nullptr: no file
    std::string want;
  } cases[] = {
      {nullptr, "Folder Name"},
      {R"({"name": "  My Book  ", "created_ms": "not a number"})", "My Book"},
      {R"({"name": "   "})", "Folder Name"},
      {R"({"name": 3})", "Folder Name"},
      {R"(["My Book"])", "Folder Name"},
      {"{broken", "Folder Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meta ? c.meta : "none");
    // Clears the previous case's file, so the "none" case really has no file.
    fs::remove(project / "project.json");
    if (c.meta) util::write_file(project / "project.json", c.meta);
    EXPECT_EQ(index::display_name(project), c.want);
  }
  // A trailing separator still yields the last folder name.
  EXPECT_EQ(index::display_name(project.string() + "/"), "Folder Name");
}

// Each test gets a fresh temporary folder holding the project "book" and its index file.
class IndexFile : public ::testing::Test {
 protected:
  fs::path project() const { return temp_ / "book"; }
  fs::path file() const { return index::db_path(project()); }

  // Reads through the sqlite3 shell, so the checks see the file as an outside reader would.
  std::string rows(const std::string& sql) { return sqlite_shell(file(), sql); }

  // The connection closes when it leaves scope, before any shell query runs.
  void refresh() {
    sqlite::Db db = index::open(project());
    index::refresh(db, project());
  }

 private:
  TempFolder temp_;
};

// The rows mirror the chunk cases above. The doc column is "book" because there is no
// project.json. The word w5020 is the last of Tail21's third paragraph, so it matches the {0,2}
// and {1,1} chunks.
TEST_F(IndexFile, TheShellSeesAWalDatabaseWithThePartsChunks) {
  save(project(), {{"Three", "prose", words(150) + "\n" + words(150, 1000) + "\n" + words(150, 2000)},
                   {"Tail20", "notes", words(200) + "\n" + words(20, 1000)},
                   {"Tail21", "prose", words(200) + "\n" + words(21, 5000)}});
  ASSERT_TRUE(index::prime(project()));

  EXPECT_EQ(rows("PRAGMA journal_mode;"), "wal\n");
  EXPECT_EQ(rows("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(rows("SELECT value FROM meta;"), "1\n");
  EXPECT_EQ(rows("SELECT source_key, kind, first_para, para_count FROM chunks ORDER BY rowid;"),
            "tab:Three|prose|0|2\n"
            "tab:Three|prose|1|2\n"
            "tab:Three|prose|2|1\n"
            "tab:Tail20|notes|0|1\n"
            "tab:Tail20|notes|0|2\n"
            "tab:Tail21|prose|0|1\n"
            "tab:Tail21|prose|0|2\n"
            "tab:Tail21|prose|1|1\n");
  EXPECT_EQ(rows("SELECT doc, tab FROM chunks WHERE chunks MATCH 'w5020' ORDER BY rowid;"),
            "book|Tail21\nbook|Tail21\n");
}

// The second refresh runs on a new connection whose change count starts at zero. A count of 0
// means unchanged sources were skipped without any insert, update or delete.
TEST_F(IndexFile, AnUnchangedProjectCostsNoWrite) {
  save(project(), {{"Draft", "prose", "one two three"}, {"Notes", "notes", "four"}});
  refresh();
  sqlite::Db db = index::open(project());
  index::refresh(db, project());
  EXPECT_EQ(sqlite3_total_changes(db.handle()), 0);
}

// A renamed tab is a new source key, so the rows for Draft go and rows for Chapter appear.
TEST_F(IndexFile, RenamedTabsAndVanishedStatesLoseTheirRows) {
  save(project(), {{"Draft", "prose", "alpha"}, {"Notes", "notes", "beta"}});
  refresh();
  save(project(), {{"Chapter", "prose", "alpha"}, {"Notes", "notes", "beta"}});
  refresh();
  EXPECT_EQ(rows("SELECT source_key FROM sources ORDER BY source_key;"), "tab:Chapter\ntab:Notes\n");
  EXPECT_EQ(rows("SELECT source_key, text FROM chunks ORDER BY source_key;"), "tab:Chapter|alpha\ntab:Notes|beta\n");

  // Only the project's name changes: rows keep the old name until their text changes.
  util::write_file(project() / "project.json", R"({"name": "Renamed"})");
  // The texts are the same, so no row is rewritten and doc keeps "book".
  refresh();
  EXPECT_EQ(rows("SELECT DISTINCT doc FROM chunks;"), "book\n");

  // With no saved states left, every source and chunk row is removed.
  fs::remove_all(project() / "checkpoints");
  refresh();
  EXPECT_EQ(rows("SELECT count(*) FROM chunks;"), "0\n");
  EXPECT_EQ(rows("SELECT count(*) FROM sources;"), "0\n");
}

// Deleting the stored object makes the tab's text unreadable. The tab still gets one empty chunk
// spanning paragraph 0, and its hash is the chunk id from the manifest.
TEST_F(IndexFile, AnUnreadableTextIsIndexedEmptyWithItsHash) {
  const checkpoint::SavedState s = save(project(), {{"Draft", "prose", "gone soon"}});
  const std::string chunk = s.manifest.tabs[0].chunk;
  fs::remove(store::object_path(store::Store{project()}, chunk));
  refresh();
  EXPECT_EQ(rows("SELECT text, first_para, para_count FROM chunks;"), "|0|1\n");
  EXPECT_EQ(rows("SELECT text_hash FROM sources;"), chunk + "\n");
}

// open_schema only checks the version, and nothing refreshes afterwards. A rebuild therefore shows
// as an empty sources table and a meta value reset to 1. '+1' and '01' count as version 1, while '
// 1', '2', an overflowing number and a missing row all rebuild.
TEST_F(IndexFile, VersionRowDecidesWhetherTheTablesAreRebuilt) {
  struct Case {
    const char* set;  // SQL run on the index before it is opened again
    bool rebuilt;
  } cases[] = {
      {"UPDATE meta SET value = '+1'", false},
      {"UPDATE meta SET value = '01'", false},
      {"UPDATE meta SET value = ' 1'", true},
      {"UPDATE meta SET value = '2'", true},
      {"UPDATE meta SET value = '99999999999999999999'", true},
      {"DELETE FROM meta", true},
  };
  save(project(), {{"Draft", "prose", "alpha"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    refresh();
    rows(c.set);
    { sqlite::Db db = index::open_schema(file()); }
    EXPECT_EQ(rows("SELECT count(*) FROM sources;"), c.rebuilt ? "0\n" : "1\n");
    if (c.rebuilt) {
      EXPECT_EQ(rows("SELECT value FROM meta;"), "1\n");
    }
  }
}

// Both the main file and its -wal log are overwritten with junk. The refresh must still produce a
// sound file that holds the text again.
TEST_F(IndexFile, ADamagedFileIsRecreatedWithoutItsStaleLog) {
  save(project(), {{"Draft", "prose", "alpha beta"}});
  refresh();
  util::write_file(file(), std::string(4096, 'x'));
  util::write_file(file().string() + "-wal", std::string(100, 'y'));
  refresh();
  EXPECT_EQ(rows("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(rows("SELECT text FROM chunks;"), "alpha beta\n");
}

// A plain file named .cache is written where a folder is needed. prime answers false, and open
// throws.
TEST_F(IndexFile, APrimeThatCannotMakeItsFolderAnswersFalse) {
  save(project(), {{"Draft", "prose", "alpha"}});
  util::write_file(project() / ".cache", "not a folder");
  EXPECT_FALSE(index::prime(project()));
  const std::string error = [&] {
    try {
      index::open(project());
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  }();
  EXPECT_NE(error, "(no error)");
}

// The trigger makes any insert into sources abort with the message "stopped".
TEST_F(IndexFile, ARefreshThatFailsKeepsThePreviousRows) {
  save(project(), {{"Draft", "prose", "alpha"}});
  refresh();
  save(project(), {{"Draft", "prose", "gamma"}});
  // A trigger makes the next chunk insert fail halfway through the refresh.
  rows("CREATE TRIGGER stop BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'stopped'); END;");
  sqlite::Db db = index::open(project());
  try {
    index::refresh(db, project());
    ADD_FAILURE() << "the refresh went through";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "stopped");
  }
  // Back in autocommit means the failed refresh left no transaction open, and the earlier "alpha"
  // row survived the rollback.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(rows("SELECT text FROM chunks;"), "alpha\n");
}

}  // namespace
}  // namespace kestle::testing
