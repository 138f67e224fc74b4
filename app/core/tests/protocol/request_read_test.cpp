// Paragraph lists handed on from earlier request texts: only for the same bytes, and bounded.
#include "protocol/request_read.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/request.hpp"

namespace kestle::request {
namespace {

using nlohmann::json;

// A list long enough to be kept, its paragraphs told apart by `tag`.
json paragraphs(const std::string& tag, int count = 6) {
  // With the default count of 6 the list holds eight paragraphs: a heading, six lines with curly
  // quotes, and an ordered list item.
  json out = json::array();
  out.push_back({{"level", 1}, {"text", "Chapter " + tag}});
  for (int i = 0; i < count; ++i) {
    out.push_back(
        {{"level", 0}, {"text", "\u201cA line of " + tag + ",\u201d she said, and went on " + std::to_string(i)}});
  }
  out.push_back({{"level", 0}, {"item", {{"ordered", true}, {"depth", 1}}}, {"text", "last of " + tag}});
  return out;
}

// Built by string joining so each list's bytes enter the request exactly as given; names and lists
// are inserted unescaped.
std::string checkpoint_text(const std::vector<std::pair<std::string, std::string>>& tabs) {
  std::string text = R"({"project":"/p","note":"n","tabs":[)";
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (i > 0) text += ",";
    text += R"({"name":")" + tabs[i].first + R"(","kind":"text","paragraphs":)" + tabs[i].second + "}";
  }
  return text + "]}";
}

Checkpoint decoded(const std::string& text) {
  // The text road, which may hand on a list kept from an earlier request with the same bytes.
  std::optional<Request> r = decode_text("checkpoint", text);
  EXPECT_TRUE(r) << text;
  // Returns an empty Checkpoint on failure so the test reports rather than crashes.
  return r ? std::get<Checkpoint>(std::move(*r)) : Checkpoint{};
}

// What the value road gives for the same text.
Checkpoint from_value(const std::string& text) {
  json req = json::parse(text);
  req["cmd"] = "checkpoint";
  return std::get<Checkpoint>(decode(req));
}

void expect_same_paragraphs(const Checkpoint& got, const Checkpoint& want, const std::string& what) {
  ASSERT_EQ(got.tabs.size(), want.tabs.size()) << what;
  for (std::size_t i = 0; i < got.tabs.size(); ++i) {
    EXPECT_EQ(got.tabs[i].name, want.tabs[i].name) << what;
    // Compares paragraph contents, not list identity.
    EXPECT_EQ(*got.tabs[i].paragraphs, *want.tabs[i].paragraphs) << what << ", tab " << i;
  }
}

TEST(KnownParagraphs, TheSameBytesHandOnTheListAndAnyOtherBytesAreRead) {
  const std::string a = paragraphs("alpha").dump(), b = paragraphs("bravo").dump();
  const Checkpoint first = decoded(checkpoint_text({{"one", a}, {"two", b}}));
  const Checkpoint again = decoded(checkpoint_text({{"one", a}, {"two", b}}));
  // The second decode of identical bytes hands on the very lists made by the first.
  EXPECT_TRUE(again.tabs[0].paragraphs.same_list(first.tabs[0].paragraphs));
  EXPECT_TRUE(again.tabs[1].paragraphs.same_list(first.tabs[1].paragraphs));

  // Each differs from a known list somewhere, or stands where another stood.
  std::string last_byte = a;
  last_byte[last_byte.size() - 4] = 'X';  // inside the last paragraph's text
  const json spaced = json::parse(a);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> tabs;
  };
  const std::vector<Case> cases = {
      {"one byte before the end", {{"one", last_byte}, {"two", b}}},
      {"one more paragraph", {{"one", paragraphs("alpha", 7).dump()}, {"two", b}}},
      {"one paragraph fewer", {{"one", paragraphs("alpha", 5).dump()}, {"two", b}}},
      {"laid out with spaces", {{"one", spaced.dump(1)}, {"two", b}}},
      {"the two lists swapped", {{"one", b}, {"two", a}}},
      {"a list twice", {{"one", a}, {"two", a}}},
      {"a request of one tab", {{"one", a}}},
  };
  // Each case is decoded twice, so the second run may meet lists kept from the first; both runs
  // must equal the value road.
  for (const Case& c : cases) {
    const std::string text = checkpoint_text(c.tabs);
    expect_same_paragraphs(decoded(text), from_value(text), c.what);
    expect_same_paragraphs(decoded(text), from_value(text), std::string(c.what) + ", again");
  }
}

TEST(KnownParagraphs, AKnownListInAFaultyRequestStillFails) {
  const std::string a = paragraphs("charlie").dump();
  (void)decoded(checkpoint_text({{"one", a}}));
  // The list is known; what is around it is not a request.
  const std::string whole = checkpoint_text({{"one", a}});
  // A trailing "x", a text cut right after the list, and a space in place of the colon before the
  // list all break the JSON, so the known list must not rescue the request.
  for (const std::string& text : {whole + "x", whole.substr(0, whole.find(a) + a.size()),
                                  whole.substr(0, whole.find(a) - 1) + " " + whole.substr(whole.find(a))}) {
    EXPECT_FALSE(decode_text("checkpoint", text)) << text;
  }
}

TEST(KnownParagraphs, ListsGoWhenNothingElseHoldsThemAndTheBoundHolds) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5; ++i) texts.push_back(paragraphs("d" + std::to_string(i)).dump());
  // One paragraph holding the text is enough: the store keys on the text, not on what the list
  // holds.
  const auto list_of = [](const std::string& text) {
    return canonical::SharedParas(std::vector<canonical::ParaInput>{{0, std::nullopt, text}});
  };

  // A byte bound of 1 << 20, large enough that all five lists fit.
  KnownParagraphs known(1u << 20);
  std::vector<canonical::SharedParas> held;
  for (const std::string& t : texts) {
    held.push_back(list_of(t));
    known.keep(t, held.back());
  }
  // Lookup matches a kept text at the start of a longer one and reports the list's length, so the
  // caller knows where reading resumes.
  const auto found = known.find(texts[0] + "]}");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->length, texts[0].size());
  EXPECT_TRUE(found->paragraphs.same_list(held[0]));
  EXPECT_FALSE(known.find(texts[4].substr(0, texts[4].size() - 1))) << "a text shorter than the list";
  EXPECT_FALSE(known.find("[]")) << "too short to be kept";

  // Once held[1] no longer refers to its list, find misses it and the count drops from five to
  // four.
  held[1] = list_of("another");  // the list of texts[1] is let go
  EXPECT_FALSE(known.find(texts[1]));
  EXPECT_EQ(known.entries(), 4u);
  EXPECT_TRUE(known.find(texts[2]));

  // A bound of four list sizes cannot hold all five, so the oldest go first and the newest stays.
  KnownParagraphs small(4 * texts[0].size());
  for (std::size_t i = 0; i < texts.size(); ++i) small.keep(texts[i], held[i]);
  EXPECT_LE(small.bytes(), 4 * texts[0].size());
  EXPECT_GE(small.entries(), 1u);
  EXPECT_TRUE(small.find(texts.back())) << "the newest stays";
  EXPECT_FALSE(small.find(texts.front()));
}

}  // namespace
}  // namespace kestle::request
