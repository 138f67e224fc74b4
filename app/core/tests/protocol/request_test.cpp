#include "protocol/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "protocol/request_commands.hpp"

namespace kestle::request {
namespace {

using nlohmann::json;

struct Case {
  int line;
  std::string request;
};

// Whether some object of the text names a member twice (the value keeps the last; the text
// road steps aside).
bool repeats_a_member(const std::string& text) {
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open.emplace_back();
    if (event == json::parse_event_t::object_end) open.pop_back();
    if (event == json::parse_event_t::key && !open.back().insert(parsed.get<std::string>()).second) repeated = true;
    return true;
  };
  const json walked = json::parse(text, note);
  return repeated;
}

// The text road must give what the value road gives, or step aside: every request of a command
// decoded from text that decodes must decode from its text too, to the same request; any other
// text, or a request that fails, must not decode from its text.
void expect_same_from_text(const json& req, const std::string& text, const std::optional<json>& expected) {
  if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) return;
  const std::string command = req["cmd"];
  const std::optional<Request> r = decode_text(command, text);
  if (command != "checkpoint" && command != "saveworking") {
    EXPECT_FALSE(r) << "decoded from text: " << command;
  } else if (expected) {
    if (!r && repeats_a_member(text)) return;
    ASSERT_TRUE(r) << "did not decode from its text";
    EXPECT_EQ(to_json(*r).dump(), expected->dump());
  } else {
    EXPECT_FALSE(r) << "decoded from text, but the value fails: " << to_json(*r).dump();
  }
}

// Runs every case of the data file: each request line must decode to the expected
// request (written back as JSON) or fail with exactly the expected text.
TEST(RequestDecoding, CasesFromDataFile) {
  std::ifstream in(std::string(KESTLE_TEST_DATA) + "/requests.txt");
  ASSERT_TRUE(in) << "requests.txt is missing";
  std::vector<Case> pending;
  std::bitset<kCommandCount> from_object, from_array;
  std::string text;
  int line = 0, results = 0;
  while (std::getline(in, text)) {
    ++line;
    if (text.empty() || text[0] == '#') continue;
    ASSERT_GE(text.size(), 2u) << "line " << line;
    const std::string body = text.substr(2);
    if (text.rfind("> ", 0) == 0) {
      pending.push_back({line, body});
      continue;
    }
    const bool ok = text.rfind("= ", 0) == 0;
    ASSERT_TRUE(ok || text.rfind("! ", 0) == 0) << "line " << line << ": unknown line kind";
    ASSERT_FALSE(pending.empty()) << "line " << line << ": a result without a request";
    ++results;
    for (const auto& c : pending) {
      SCOPED_TRACE("requests.txt:" + std::to_string(c.line) + ": " + c.request);
      const json req = json::parse(c.request);
      expect_same_from_text(req, c.request, ok ? std::optional<json>(json::parse(body)) : std::nullopt);
      try {
        Request r = decode(req);
        if (!ok) {
          ADD_FAILURE() << "decoded, but expected: " << body << "\n  got: " << to_json(r).dump();
          continue;
        }
        EXPECT_EQ(to_json(r).dump(), json::parse(body).dump());
        (req.is_array() ? from_array : from_object).set(r.index());
      } catch (const Error& e) {
        EXPECT_FALSE(ok) << "failed with: " << e.what();
        if (!ok) {
          EXPECT_EQ(std::string(e.what()), body);
        }
        EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
      }
    }
    pending.clear();
  }
  EXPECT_TRUE(pending.empty()) << "requests without a result at the end of the file";
  EXPECT_GT(results, 0);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    EXPECT_TRUE(from_object[i]) << kCommandNames[i] << " never decoded from an object";
    EXPECT_TRUE(from_array[i]) << kCommandNames[i] << " never decoded from an array";
  }
}

// The name table and the variant list are kept apart; each name must select the
// variant that carries the same name in its messages.
template <std::size_t... I>
void expect_names_match_variants(std::index_sequence<I...>) {
  auto one = [](std::size_t i, std::string_view expecting) {
    constexpr std::string_view prefix = "struct variant Request::";
    ASSERT_EQ(expecting.substr(0, prefix.size()), prefix);
    std::string lower(expecting.substr(prefix.size()));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower, kCommandNames[i]) << "variant " << i;
    EXPECT_EQ(variant_from_tag(kCommandNames[i]), i);
  };
  (one(I, read::Shape<std::variant_alternative_t<I, Request>>::expecting), ...);
}

TEST(RequestDecoding, NameTableFollowsVariantOrder) {
  expect_names_match_variants(std::make_index_sequence<kCommandCount>{});
}

}  // namespace
}  // namespace kestle::request
