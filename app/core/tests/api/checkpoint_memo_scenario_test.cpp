// "checkpoint" with the memo of rendered tabs: whatever changed between two saves, each state is the
// one a save without the memo makes, projects do not mix, and saves on several threads stay apart.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using canonical::Item;
using canonical::ParaInput;
using nlohmann::json;

// The test's own model of a tab, turned into request JSON by tabs_json and into expected text by
// canonical::render on its paragraphs.
struct Tab {
  std::string name;
  std::string kind = "prose";
  std::vector<ParaInput> paragraphs;
};

// Builds the "tabs" array of a checkpoint request: one object per tab with name, kind and
// paragraphs, where each paragraph carries level, text and "item", and "item" is null unless the
// paragraph is a list item.
json tabs_json(const std::vector<Tab>& tabs) {
  json out = json::array();
  for (const Tab& t : tabs) {
    json paras = json::array();
    for (const ParaInput& p : t.paragraphs) {
      json item = nullptr;
      if (p.item) item = {{"ordered", p.item->ordered}, {"depth", p.item->depth}};
      paras.push_back({{"level", p.level}, {"item", item}, {"text", p.text}});
    }
    out.push_back({{"name", t.name}, {"kind", t.kind}, {"paragraphs", std::move(paras)}});
  }
  return out;
}

// Four tabs, "Chapter 1" to "Chapter 4", each with eight paragraphs: index 0 a level-1 heading, 1
// to 5 body text, 6 an unordered list item at depth 0, 7 an empty paragraph. The flavour word goes
// into every body text, so book("alpha") and book("bravo") differ only in text; for example,
// paragraph 1 of the first tab reads "plain paragraph 0 of Chapter 1".
std::vector<Tab> book(const std::string& flavour) {
  std::vector<Tab> tabs;
  for (int t = 0; t < 4; ++t) {
    Tab tab{"Chapter " + std::to_string(t + 1), "prose", {}};
    tab.paragraphs.push_back({1, std::nullopt, "Heading " + std::to_string(t + 1)});
    for (int p = 0; p < 5; ++p) {
      tab.paragraphs.push_back({0, std::nullopt, flavour + " paragraph " + std::to_string(p) + " of " + tab.name});
    }
    tab.paragraphs.push_back({0, Item{false, 0}, "a list item"});
    tab.paragraphs.push_back({0, std::nullopt, ""});
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

class CheckpointMemo : public Scenario {
 protected:
  // Saves the tabs with one look stated on the first tab; the new state's id.
  std::string save(const fs::path& project, const std::vector<Tab>& tabs, const std::optional<std::string>& parent) {
    // "presentation" is sent even when it stays an empty array; the optional chained "value" turns
    // a reply without "id" into an empty string.
    json req = {{"cmd", "checkpoint"},
                {"project", project.string()},
                {"tabs", tabs_json(tabs)},
                {"note", "save"},
                {"presentation", json::array()}};
    // A look names a tab, so with no tabs there is nothing to attach it to and the array stays
    // empty.
    if (!tabs.empty())
      req["presentation"].push_back({{"tab", tabs[0].name}, {"paragraphs", {{{"para", 1}, {"align", "center"}}}}});
    if (parent) req["parent"] = *parent;
    return ok(std::move(req)).value("id", "");
  }
};

// What the state must hold: each tab's canonical text as a save without the memo renders it.
void expect_saved_as_sent(const fs::path& project, const std::string& id, const std::vector<Tab>& tabs,
                          const std::string& what) {
  // Both reads come from disk, so the check covers what the save stored and not what the reply
  // claimed.
  const checkpoint::SavedState state = checkpoint::load(project, id);
  const std::vector<checkpoint::TabText> texts = checkpoint::tab_texts(project, id);
  // ASSERT rather than EXPECT, because the loop below indexes both lists by the tabs' positions.
  ASSERT_EQ(state.manifest.tabs.size(), tabs.size()) << what;
  ASSERT_EQ(texts.size(), tabs.size()) << what;
  std::vector<std::string> rendered;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    rendered.push_back(canonical::render(tabs[i].paragraphs));
    EXPECT_EQ(state.manifest.tabs[i].name, tabs[i].name) << what;
    EXPECT_EQ(state.manifest.tabs[i].kind, tabs[i].kind) << what;
    // The chunk is the SHA-256 hex of the rendered text, so a stale render from the memo shows up
    // here even when the name and kind match.
    EXPECT_EQ(state.manifest.tabs[i].chunk, util::sha256_hex(rendered.back())) << what << ", tab " << i;
    EXPECT_EQ(texts[i].text, rendered.back()) << what << ", tab " << i;
  }
  // The document digest covers the manuscripts, or every tab when there are none.
  std::vector<std::string_view> hashed;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (state.manifest.tabs[i].is_manuscript()) hashed.push_back(rendered[i]);
  }
  if (hashed.empty()) hashed.assign(rendered.begin(), rendered.end());
  EXPECT_EQ(state.manifest.doc_hash, checkpoint::doc_hash(hashed)) << what;
}

// One book is edited step by step, and each step keeps every earlier edit. Each step is saved to a
// project that keeps its memo and to a twin whose memo is dropped, and the two states are then
// compared.
TEST_F(CheckpointMemo, EverySaveIsTheStateASaveWithoutTheMemoMakes) {
  using Edit = std::function<void(std::vector<Tab>&)>;
  struct Step {
    const char* what;
    Edit edit;
    // When set, settabrole marks this tab as a manuscript in both projects before the step's save.
    const char* manuscript = nullptr;  // a tab made a manuscript before the save
  };
  // Indexes refer to the tabs as earlier steps left them, so the order matters. After "two tabs
  // swapped", t[0] is the former Chapter 4, and "made ordered" and "nested deeper" dereference the
  // item that the step before them set.
  const std::vector<Step> edits = {
      {"nothing", [](auto&) {}},
      {"the second tab made a manuscript", [](auto&) {}, "Chapter 2"},
      {"a manuscript edited", [](auto& t) { t[1].paragraphs[1].text += " in the book"; }},
      {"a tab beside the manuscripts edited", [](auto& t) { t[3].paragraphs[1].text += " in the notes"; }},
      {"the last tab made a manuscript", [](auto&) {}, "Chapter 4"},
      {"the text of one paragraph", [](auto& t) { t[1].paragraphs[2].text += " more"; }},
      {"one letter, the length kept", [](auto& t) { t[2].paragraphs[3].text[0] = 'X'; }},
      {"the level of one paragraph", [](auto& t) { t[0].paragraphs[2].level = 2; }},
      {"a heading made body text", [](auto& t) { t[3].paragraphs[0].level = 0; }},
      {"a paragraph made a list item",
       [](auto& t) {
         // Paragraph 4 was body text in book(), so this step turns plain text into a list item;
         // the next two steps rely on it.
         t[1].paragraphs[4].item = Item{false, 0};
       }},
      {"a list item made ordered", [](auto& t) { t[1].paragraphs[4].item->ordered = true; }},
      {"a list item nested deeper", [](auto& t) { t[1].paragraphs[4].item->depth = 1; }},
      {"a list item made body text", [](auto& t) { t[0].paragraphs[6].item.reset(); }},
      {"an empty paragraph filled", [](auto& t) { t[2].paragraphs.back().text = "filled"; }},
      {"a paragraph added",
       [](auto& t) {
         // This appends after the empty paragraph, so the tab now ends with text and no longer
         // with an empty line.
         t[3].paragraphs.push_back({0, std::nullopt, "added"});
       }},
      {"a paragraph removed", [](auto& t) { t[0].paragraphs.erase(t[0].paragraphs.begin() + 3); }},
      {"a tab renamed", [](auto& t) { t[2].name = "Renamed"; }},
      {"a tab's kind changed", [](auto& t) { t[1].kind = "notes"; }},
      {"two tabs swapped", [](auto& t) { std::swap(t[0], t[3]); }},
      {"a tab moved and renamed",
       [](auto& t) {
         // The tab goes to the end under a new name, so both its position and its name differ from
         // the last save.
         Tab moved = std::move(t[1]);
         t.erase(t.begin() + 1);
         moved.name = "Moved";
         t.push_back(std::move(moved));
       }},
      {"a tab the copy of another", [](auto& t) { t[2].paragraphs = t[0].paragraphs; }},
      {"a tab removed", [](auto& t) { t.erase(t.begin() + 1); }},
      {"a tab added",
       [](auto& t) {
         // A tab with no earlier save behind it, holding a single paragraph.
         t.push_back({"New", "prose", {{0, std::nullopt, "fresh"}}});
       }},
      {"a tab emptied", [](auto& t) { t[1].paragraphs.clear(); }},
      {"every tab removed", [](auto& t) { t.clear(); }},
      {"a book again", [](auto& t) { t = book("again"); }},
  };
  const fs::path project = temp() / "book";
  // This is the reference run. Its states come from saves with nothing to reuse, so the project's
  // states must equal them.
  const fs::path twin = temp() / "twin";  // saved with its memo emptied before every save
  std::vector<Tab> tabs = book("plain");
  std::optional<std::string> head, twin_head;
  for (const auto& [what, edit, manuscript] : edits) {
    edit(tabs);
    // The role change goes to both projects, so the manifests compared below differ only in the
    // fields the test overwrites.
    for (const fs::path& p : {project, twin}) {
      if (manuscript) {
        ok({{"cmd", "settabrole"}, {"project", p.string()}, {"tab", manuscript}, {"role", "manuscript"}});
      }
    }
    head = save(project, tabs, head);
    (void)checkpoint::render_memo().take(twin);
    twin_head = save(twin, tabs, twin_head);
    expect_saved_as_sent(project, *head, tabs, what);

    // The same as the twin's but for the time, the parent and new work identities.
    checkpoint::Manifest m = checkpoint::load(project, *head).manifest;
    checkpoint::Manifest t = checkpoint::load(twin, *twin_head).manifest;
    // Time, parent and work identities are allowed to differ between the two projects, so they are
    // copied across before the manifests are compared whole.
    m.local_time_ms = t.local_time_ms;
    m.parent = t.parent;
    ASSERT_EQ(m.tabs.size(), t.tabs.size()) << what;
    for (std::size_t i = 0; i < m.tabs.size(); ++i) {
      // A work identity is copied across only after checking that both sides have one or both lack
      // one.
      EXPECT_EQ(m.tabs[i].work.has_value(), t.tabs[i].work.has_value()) << what;
      m.tabs[i].work = t.tabs[i].work;
    }
    EXPECT_EQ(m, t) << what;

    // The memo holds the project's tabs as sent.
    checkpoint::Rendered kept = checkpoint::render_memo().take(project);
    ASSERT_EQ(kept.tabs.size(), tabs.size()) << what;
    for (std::size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(kept.tabs[i].paragraphs, tabs[i].paragraphs) << what;
    checkpoint::render_memo().give_back(project, std::move(kept));
  }
}

// The two projects share tab names and shapes. In round 2, project a saves b's book, which b
// itself saves in every round; each state must still hold only the texts sent with its own
// request.
TEST_F(CheckpointMemo, ProjectsDoNotMix) {
  // Same names and shapes, the texts a letter apart.
  const std::vector<Tab> a = book("alpha"), b = book("bravo");
  const fs::path pa = temp() / "a", pb = temp() / "b";
  std::optional<std::string> ha, hb;
  for (int round = 0; round < 3; ++round) {
    ha = save(pa, round == 2 ? b : a, ha);
    expect_saved_as_sent(pa, *ha, round == 2 ? b : a, "a, round " + std::to_string(round));
    hb = save(pb, b, hb);
    expect_saved_as_sent(pb, *hb, b, "b, round " + std::to_string(round));
  }
}

// Each thread builds its own book and calls save with no parent, so any mixing between threads
// shows up as a state whose text is not the one that thread sent.
TEST_F(CheckpointMemo, SavesOnSeveralThreadsEachSaveWhatTheySent) {
  // Two threads on one project and one on a project of its own, each editing a tab of its own.
  const fs::path shared = temp() / "shared", own = temp() / "own";
  // The first two workers share a project, and the third has one of its own. The number is the tab
  // each worker edits.
  const std::vector<std::pair<fs::path, std::size_t>> workers = {{shared, 0}, {shared, 1}, {own, 2}};
  std::vector<std::thread> threads;
  for (const auto& worker : workers) {
    // The project is captured by value, because worker is a loop variable that changes on the next
    // iteration.
    threads.emplace_back([this, project = worker.first, which = worker.second] {
      std::vector<Tab> tabs = book("thread " + std::to_string(which));
      for (int round = 0; round < 12; ++round) {
        // This cycles through body paragraphs 1 to 5; for example, round 7 appends " 7" to
        // paragraph 3.
        tabs[which].paragraphs[1 + round % 5].text += " " + std::to_string(round);
        // Rounds 3, 7 and 11 swap the last two tabs, so tab order changes mid-run as well. After a
        // swap, worker 2's tabs[2] is the other tab.
        if (round % 4 == 3) std::swap(tabs[2], tabs[3]);
        const std::string id = save(project, tabs, std::nullopt);
        expect_saved_as_sent(project, id, tabs, "worker " + std::to_string(which) + ", round " + std::to_string(round));
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace kestle::testing
