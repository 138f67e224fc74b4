// The document digest resumed from its trail, and the memo of rendered tabs: its keys and bounds.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"

namespace kestle::checkpoint {
namespace {

std::string trail_hash(DocHashTrail& trail, const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<std::string> digests;
  for (const std::string& t : texts) digests.push_back(util::sha256_hex(t));
  std::vector<std::string_view> digest_views(digests.begin(), digests.end());
  return trail.hash(views, digest_views);
}

std::string whole_hash(const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return doc_hash(views);
}

TEST(DocHashTrail, ResumedEqualsTheWholeHashWhereverTheTextsChange) {
  // Empty texts lead, sit between and end the list: a separator goes in only once a text was not empty.
  const std::vector<std::string> base = {"", "", "first", "", "second", "third", ""};
  struct Case {
    const char* what;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"nothing changed", base},
      {"the first text", {"x", "", "first", "", "second", "third", ""}},
      {"a leading empty text made one of one space", {"", " ", "first", "", "second", "third", ""}},
      {"the first non-empty text", {"", "", "First", "", "second", "third", ""}},
      {"the first non-empty text emptied", {"", "", "", "", "second", "third", ""}},
      {"an empty text in the middle filled", {"", "", "first", "between", "second", "third", ""}},
      {"a middle text", {"", "", "first", "", "second!", "third", ""}},
      {"the last text", {"", "", "first", "", "second", "third", "last"}},
      {"the last non-empty text", {"", "", "first", "", "second", "thirds", ""}},
      {"a text added at the end", {"", "", "first", "", "second", "third", "", "more"}},
      {"the last text removed", {"", "", "first", "", "second", "third"}},
      {"all but the first removed", {""}},
      {"no text at all", {}},
      {"two texts swapped", {"", "", "second", "", "first", "third", ""}},
      {"every text", {"a", "b", "c", "d", "e", "f", "g"}},
  };
  for (const Case& c : cases) {
    // From the base, and from whatever the previous case left in the trail.
    DocHashTrail fresh;
    ASSERT_EQ(trail_hash(fresh, base), whole_hash(base)) << c.what;
    EXPECT_EQ(trail_hash(fresh, c.texts), whole_hash(c.texts)) << c.what;
    EXPECT_EQ(trail_hash(fresh, c.texts), whole_hash(c.texts)) << c.what << ", again unchanged";
    EXPECT_EQ(trail_hash(fresh, base), whole_hash(base)) << c.what << ", back to the base";
  }
  DocHashTrail running;
  for (const Case& c : cases) EXPECT_EQ(trail_hash(running, c.texts), whole_hash(c.texts)) << c.what << ", in a row";
}

TEST(DocHashTrail, RefusesTextsWithoutTheirDigests) {
  DocHashTrail trail;
  const std::vector<std::string_view> texts = {"one", "two"};
  const std::vector<std::string_view> digests = {"x"};
  EXPECT_THROW(trail.hash(texts, digests), Error);
}

Rendered entry_of(std::string text) {
  Rendered r;
  r.tabs.push_back({{canonical::plain_paragraph(text)}, text, util::sha256_hex(text)});
  return r;
}

TEST(RenderMemo, KeepsEachProjectApartAndTheLeastRecentlyUsedGoesFirst) {
  RenderMemo memo(2, 1u << 20);
  memo.give_back("/a", entry_of("of a"));
  memo.give_back("/b", entry_of("of b"));
  EXPECT_EQ(memo.entries(), 2u);

  // Taking an entry removes it: a second taker of that project finds none.
  Rendered a = memo.take("/a");
  ASSERT_EQ(a.tabs.size(), 1u);
  EXPECT_EQ(a.tabs[0].text, "of a");
  EXPECT_TRUE(memo.take("/a").tabs.empty());
  memo.give_back("/a", std::move(a));

  // "/b" is now the least recently given back, so a third project puts it out.
  memo.give_back("/c", entry_of("of c"));
  EXPECT_EQ(memo.entries(), 2u);
  EXPECT_TRUE(memo.take("/b").tabs.empty());
  EXPECT_EQ(memo.take("/c").tabs.at(0).text, "of c");
  EXPECT_EQ(memo.take("/a").tabs.at(0).text, "of a");
  EXPECT_EQ(memo.entries(), 0u);
  EXPECT_EQ(memo.bytes(), 0u);

  // A later entry of one project replaces the earlier.
  memo.give_back("/a", entry_of("first"));
  memo.give_back("/a", entry_of("second"));
  EXPECT_EQ(memo.entries(), 1u);
  EXPECT_EQ(memo.take("/a").tabs.at(0).text, "second");
}

TEST(RenderMemo, KeepsWithinItsBytes) {
  RenderMemo memo(100, 64u << 10);
  memo.give_back("/big", entry_of(std::string(100000, 'x')));  // larger than the whole memo
  EXPECT_EQ(memo.entries(), 0u);
  for (int i = 0; i < 10; ++i) memo.give_back("/p" + std::to_string(i), entry_of(std::string(20000, 'y')));
  EXPECT_LE(memo.bytes(), 64u << 10);
  EXPECT_GE(memo.entries(), 1u);
  EXPECT_EQ(memo.take("/p9").tabs.size(), 1u);  // the newest stays
  EXPECT_TRUE(memo.take("/p0").tabs.empty());
}

}  // namespace
}  // namespace kestle::checkpoint
