// A value read from text straight into its compact layout must be exactly what parsing it into a
// tree and writing that gives, and a text that does not read must fail with the same error.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/util_json.hpp"

namespace kestle::util {
namespace {

using nlohmann::json;
namespace js = util::json;

// Writes the text as an ASCII-only JSON string, with bad UTF-8 replaced, so that failure messages
// can show any bytes.
std::string printable(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// The error kind goes into the string as a number, so two readings that fail with the same text
// but a different kind still compare unequal.
std::string failure(const Error& e) { return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.text(); }

// The reference reading: the text is parsed into a tree and the tree is written compactly.
std::string through_tree(std::string_view text) {
  try {
    return js::dump(js::parse(text));
  } catch (const Error& e) {
    return failure(e);
  }
}

// The reading under test: read_compact goes from the text straight to the compact layout, with no
// tree in between.
std::string straight(std::string_view text) {
  try {
    return js::read_text(text, js::read_compact).text;
  } catch (const Error& e) {
    return failure(e);
  }
}

// Both readings must give the same text, or the same error. Only a text that reads can be embedded
// in a record for the further checks, so an error ends the test here.
void expect_same(std::string_view text) {
  const std::string want = through_tree(text);
  EXPECT_EQ(straight(text), want) << printable(text);
  if (want.starts_with("error ")) return;
  // The same value inside a record, with more to read after it, and from a parsed value.
  const std::string record = R"({"z":0,"v":)" + std::string(text) + R"(,"a":[1]})";
  // A value nested deep enough to read alone can fail once it sits inside an object, and then
  // there is nothing to compare.
  if (through_tree(record).starts_with("error ")) return;  // one level too deep
  // Walks the record member by member: only "v" is read compactly and the other members are
  // skipped, so the compact reader must stop exactly at the value's end for the walk to go on.
  js::TextReader r(record);
  std::string name;
  r.enter_object();
  std::string got;
  std::size_t members = 0;
  while (r.next_member(name)) {
    ++members;
    if (name == "v") {
      got = r.compact().text;
    } else {
      r.skip();
    }
  }
  r.finish();
  // Finding all three members shows that the compact read of "v" neither left bytes behind nor
  // took any that belong to "a".
  EXPECT_EQ(members, 3u) << printable(text);
  EXPECT_EQ(got, want) << printable(text);
  // The compact text made from a parsed tree must match the text made straight from the bytes.
  const json value = js::parse(text);
  js::ValueReader vr(value);
  EXPECT_EQ(vr.compact().text, want) << printable(text);
}

// Each case is checked by expect_same, so a case that should fail is covered just as one that
// should read.
TEST(CompactText, TrickyTextsAsTheTreeGivesThem) {
  const std::string cases[] = {
      // Literals and structure, well-formed or not.
      "null",
      "true",
      "false",
      " \t\r\n[ 1 , 2 ]\n",
      "",
      " ",
      "nul",
      "tru",
      "truex",
      "nulL",
      "[",
      "]",
      "{",
      "}",
      R"({"a"})",
      R"({"a":})",
      R"({"a":1,})",
      "[1,]",
      "[,1]",
      "{,}",
      "{1:2}",
      "[1 2]",
      R"({"a":1 "b":2})",
      R"({"a" 1})",
      "1 x",
      "[] []",
      "[1,\n2,\nx]",
      "{\"a\":1,\n\"b\":\n}",
      "[true,fals]",
      "[\"a\"",
      "{\"a\":[1,{}",
      // Strings: escapes, surrogate pairs, and the ones that must fail.
      R"("\u00e9")",
      R"("\u00E9")",
      R"("\ud83d\ude00")",
      R"("\uD83D\uDE00")",
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83dx")",
      R"("\ud83d\u0041")",
      R"("\ud83d\n")",
      R"("\ud83d\)",
      R"("\u12")",
      R"("\u12g4")",
      R"("\x")",
      R"("\/")",
      R"("a\u0000b")",
      R"("\u001f\u0001\u0008\u000C")",
      R"("\u007f")",
      R"("\u2028\u2029")",
      R"("\"\\")",
      R"("\u0022\u005c\u002F")",
      R"("\b\f\n\r\t")",
      "\"a\tb\"",
      "\"\x7f\"",
      "\"\x01\"",
      "\"\xff\"",
      "\"\xc3\"",
      "\"\xc3\xa9\xe2\x80\x9c\"",
      "\"\xc0\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x98\x80\"",
      R"("abc)",
      R"("abc\)",
      "\"\xff",
      "\"\xff\\x\"",
      "\"\xff\t\"",
      "\"0123456789abcdef\\n0123456789abcdef\\u00e90123456789abcdef\xc3\xa9\\\"0123456789abcdef\"",
      // Members: repeated names keep their last value, in byte order of the decoded names.
      R"({"a":1,"a":2})",
      R"({"b":1,"a":2,"b":[3]})",
      R"({"a":{"x":1},"a":{"y":2}})",
      R"({"\u0061":1,"a":2})",
      "{\"\xc3\xa9\":1,\"\\u00e9\":2,\"e\":3}",
      R"({"b":1,"a":2,"b":3,"a":4,"c":5})",
      R"({"a":1,"a":2,"a":3})",
      "{\"z\":1,\"\xc3\xa9\":2,\"Z\":3,\"a\":4,\"\":5,\"\\u0000\":6,\"ab\":7,\"a\\u0000\":8,\"\xf0\x9f\x98\x80\":9,"
      "\"\\uffff\":10,\"\\\"\":11,\"\\\\\":12,\"~\":13,\"\\u007f\":14}",
      R"({"name":"One","kind":"doc","paragraphs":[{"level":1,"item":null,"text":"T"}]})",
      R"({"a":1,"c":3,"b":2,"d":4})",
      R"({"b":[{"y":1,"x":2}],"a":{"d":{"f":1,"e":2},"c":0}})",
      R"({"a":1,"b":2,"a":{"c":1,"c":2},"b":[]})",
      // Nested empties.
      "{}",
      "[]",
      R"([[],{},[{}],{"a":[]},{"a":{}},[[[]]]])",
      " [ { } , [ ] ] ",
      R"({"":{"":[]}})",
      // Numbers.
      "0",
      "-0",
      "-0.0",
      "0.0",
      "1.0",
      "-1",
      "1e2",
      "1E2",
      "1e+2",
      "1e-2",
      "-1.5e-7",
      "1.5e300",
      "1e400",
      "-1e400",
      "1e-400",
      "-1e-400",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "-123456789012345678901234567890",
      "0.1",
      "3.141592653589793238462643383279",
      "01",
      "-01",
      "-",
      "1.",
      ".5",
      "1e",
      "1e+",
      "+1",
      "-a",
      "[1,-0,2]",
      "0.00001",
      "1e-7",
      "100000000000000000000.0",
      "1e15",
      "1e16",
      "2.5E-3",
      "[1.5,-2,3e1,{\"n\":-0}]",
      "0.000000000000000000000000000000000000000000000000000000000001e400",
      "1x",
      "[1]x",
  };
  for (const std::string& text : cases) expect_same(text);
}

// Three depths in a row are tried, so whichever of them the tree refuses, the straight reading
// must refuse in the same way. Arrays and nested objects are both covered.
TEST(CompactText, DepthAndSizeAsTheTreeGivesThem) {
  for (std::size_t depth : {126, 127, 128}) {
    expect_same(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (std::size_t k = 0; k < depth; ++k) objects += R"({"a":)";
    expect_same(objects + "1" + std::string(depth, '}'));
  }
  // Many members, all out of order; a long string crossing many blocks.
  std::string many = "{";
  // The names are written from "999" down to "0". The output orders them by bytes, so "10" comes
  // before "2".
  for (int k = 999; k >= 0; --k) many += (k == 999 ? "\"" : ",\"") + std::to_string(k) + "\":" + std::to_string(k);
  expect_same(many + "}");
  // A newline every 997 bytes, at offsets 0, 997, ... 99700, gives 101 escapes spread across the
  // long string once it is dumped.
  std::string text(100000, 'x');
  for (std::size_t k = 0; k < text.size(); k += 997) text[k] = '\n';
  expect_same(json(text).dump());
}

// Random JSON from a fixed seed: names from a small set so that some repeat (some spelled with
// escapes), every string piece and number form above, white space between tokens.
class RandomJson {
 public:
  explicit RandomJson(std::uint64_t seed) : rng_(seed) {}

  std::string value(int depth) {
    std::string out = space();
    // Above depth 4 only cases 0 to 3 (literal, number, string) can come up, which stops the
    // nesting. At lower depths cases 4 and 5 give an array and case 6 an object.
    switch (pick(depth > 4 ? 4 : 7)) {
      case 0:
        out += pick_of(kLiterals);
        break;
      case 1:
      case 2:
        out += number();
        break;
      case 3:
        out += string(4);
        break;
      case 4:
      case 5: {
        out += '[';
        const std::size_t n = pick(5);
        for (std::size_t k = 0; k < n; ++k) out += (k ? "," : "") + value(depth + 1);
        out += space() + ']';
        break;
      }
      default: {
        out += '{';
        const std::size_t n = pick(6);
        for (std::size_t k = 0; k < n; ++k) {
          // Names come from a short list, so some repeat in one object and exercise the rule that
          // the last value wins.
          out += (k ? "," : "") + space() + pick_of(kNames) + space() + ":" + value(depth + 1);
        }
        out += space() + '}';
      }
    }
    return out + space();
  }

  // The text with a few bytes deleted, inserted or replaced.
  std::string damaged(std::string text) {
    // The replacement bytes include structure, number and escape characters, a control byte, DEL
    // and bytes that break UTF-8.
    static const std::string bytes = "\"\\{}[],:0-.eE+u \n\x01\x7f\xc3\xa9\xff";
    // Makes one to three edits and stops early if the text becomes empty, because
    // pick(text.size()) needs a size above zero.
    for (std::size_t edits = 1 + pick(3); edits > 0 && !text.empty(); --edits) {
      const std::size_t at = pick(text.size());
      switch (pick(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, bytes[pick(bytes.size())]);
          break;
        default:
          text[at] = bytes[pick(bytes.size())];
      }
    }
    return text;
  }

 private:
  static constexpr const char* kLiterals[] = {"null", "true", "false"};
  static constexpr const char* kNames[] = {
      R"("a")",
      R"("b")",
      R"("\u0061")",
      R"("name")",
      R"("kind")",
      R"("")",
      "\"\xc3\xa9\"",
      R"("\u00e9")",
      R"("Z")",
      R"("a\u0000")",
      R"("\"")",
      "\"\xf0\x9f\x98\x80\"",
      R"("\ud83d\ude00")",
      R"("text")",
      R"("~")",
  };
  // Includes the edges of 64-bit integers and just past them, a subnormal, the largest finite
  // double and an exponent that underflows.
  static constexpr const char* kNumbers[] = {
      "0",
      "-0",
      "-0.0",
      "7",
      "-12",
      "1.5",
      "-2.25e-7",
      "1e2",
      "1E+21",
      "3.0e-5",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "98765432109876543210987654321",
      "0.1",
      "123.456",
      "1e-400",
      "5e-324",
      "1.7976931348623157e308",
  };
  static constexpr const char* kPieces[] = {
      "plain words ", "0123456789abcdef0123",
      "\\n",          "\\\"",
      "\\\\",         "\\/",
      "\\b\\f\\r\\t", "\\u00e9",
      "\\u0001",      "\\u001f",
      "\\u0022",      "\\u005c",
      "\\u007f",      "\\ud83d\\ude00",
      "\\u2028",      "\xc3\xa9",
      "\xe2\x80\x9c", "\xf0\x9f\x98\x80",
      "\x7f",         "~",
      "\\u0000",
  };

  // Takes the value modulo n, so n must not be zero.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  template <std::size_t N>
  const char* pick_of(const char* const (&list)[N]) {
    return list[pick(N)];
  }
  std::string space() {
    static constexpr const char* kSpaces[] = {"", "", "", " ", "\n", " \t\r\n "};
    return pick_of(kSpaces);
  }
  std::string number() {
    // Half of the numbers are a random 64-bit value shifted right by 1 to 63 bits, so they fit in
    // int64 and range from 0 or 1 up to 19 digits, with a random sign.
    if (pick(2) == 0) return std::to_string(static_cast<std::int64_t>(rng_() >> (1 + pick(63))) * (pick(2) ? 1 : -1));
    return pick_of(kNumbers);
  }
  std::string string(std::size_t pieces) {
    std::string out = "\"";
    // Takes between zero and `pieces` pieces, so empty strings occur.
    for (std::size_t n = pick(pieces + 1); n > 0; --n) out += pick_of(kPieces);
    return out + "\"";
  }

  std::mt19937_64 rng_;
};

TEST(CompactText, RandomTextsAsTheTreeGivesThem) {
  // A fixed seed makes any failing text reproducible from the iteration count.
  RandomJson gen(20261214);
  for (int k = 0; k < 3000; ++k) {
    const std::string text = gen.value(0);
    expect_same(text);
    // Guards the generator itself: an undamaged text must always read.
    EXPECT_FALSE(through_tree(text).starts_with("error ")) << printable(text);
    expect_same(gen.damaged(text));
  }
}

// Reads with the memo of known elements as the read function, so that its output can be compared
// with a plain compact reading.
std::string through_known(js::KnownElements& known, std::string_view text) {
  try {
    return js::read_text(text, [&](js::Reader& r) { return known.read(r); }).text;
  } catch (const Error& e) {
    return failure(e);
  }
}

// A list whose elements were read before lays out, and fails, as though read for the first time:
// elements edited after their first bytes, moved, repeated, in other white space, followed by
// damage; the memo kept within its bound.
TEST(CompactText, KnownElementsAsReadTheFirstTime) {
  RandomJson gen(20261215);
  const std::string long_text(300, 'x');
  // Each element carries a 300-byte string, which makes it costly enough to memoise. Its members
  // come in byte order or out of it, so both layouts pass through the memo.
  const auto element = [&](int n, bool sorted) {
    const std::string v = gen.value(1);
    return sorted ? R"({"a":)" + std::to_string(n) + R"(,"text":")" + long_text + R"(","v":)" + v + "}"
                  : R"({"text":")" + long_text + R"(","v":)" + v + R"(,"a":)" + std::to_string(n) + "}";
  };
  const auto list = [](const std::vector<std::string>& elements, std::string_view gap) {
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) out += (i > 0 ? "," : "") + std::string(gap) + elements[i];
    return out + std::string(gap) + "]";
  };
  // The large bound should let entries be kept. The 900-byte bound holds few elements of this
  // size, so the memo must drop entries to stay within it.
  for (const std::size_t bound : {std::size_t{1} << 20, std::size_t{900}}) {
    js::KnownElements known(bound);
    for (int k = 0; k < 200; ++k) {
      std::vector<std::string> elements = {element(k, false), element(k, true), element(k, false)};
      const std::string first = list(elements, "");
      // The second reading of the same text may come from the memo and must still match.
      for (int read = 0; read < 2; ++read) EXPECT_EQ(through_known(known, first), straight(first)) << printable(first);
      // The second element edited after its first bytes, the first moved to the end and repeated.
      elements[1] = element(k + 1, true);
      elements.push_back(elements[0]);
      const std::string second = list(elements, k % 2 == 0 ? "" : " \n");
      EXPECT_EQ(through_known(known, second), straight(second)) << printable(second);
      const std::string damaged = gen.damaged(second);
      // Damage applied after the elements were memoised must still fail, or read, exactly as in a
      // fresh reading.
      EXPECT_EQ(through_known(known, damaged), straight(damaged)) << printable(damaged);
      // A single element on its own, outside a list, must read the same as well.
      EXPECT_EQ(through_known(known, elements[0]), straight(elements[0]));
      EXPECT_LE(known.bytes(), bound);
    }
    // Only with the large bound is anything required to remain in the memo.
    if (bound > 900) {
      EXPECT_GT(known.entries(), 0u);
    }
  }
}

TEST(CompactText, WrittenAsItIsInTheCompactLayoutOnly) {
  // A CompactText is written verbatim in the compact layout, between the writer's own keys.
  const js::CompactText tabs{R"([{"a":1}])"};
  js::Writer w;
  EXPECT_EQ(w.begin_object().key("tabs").value(tabs).key("n").u64(1).end_object().take(),
            R"({"tabs":[{"a":1}],"n":1})");
  // A pretty writer refuses compact text with an Internal error rather than writing it
  // unformatted.
  js::Writer pretty(js::Layout::pretty);
  pretty.begin_array();
  try {
    pretty.value(tabs);
    ADD_FAILURE() << "compact text went into a pretty layout";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
  }
  // A default CompactText holds the text null.
  EXPECT_EQ(js::CompactText{}.text, "null");
}

// A reply that is only written out carries kept text inside its tree; everything else sees a binary
// value, and expanding the tree gives the value the text reads as.
TEST(CompactText, InsideATreeWrittenAsItIs) {
  const std::string kept = R"([{"n":1,"title":"\"Chéri\""}])";
  // compact_node stores the kept text as a binary value inside the tree, and dump writes it out
  // verbatim.
  json tree = {{"sections", js::compact_node(js::CompactText{kept})}, {"tab", "One"}};
  const std::string written = R"({"sections":)" + kept + R"(,"tab":"One"})";
  EXPECT_EQ(js::dump(tree), written);
  EXPECT_EQ(js::compact_size(tree), written.size());
  EXPECT_TRUE(tree["sections"].is_binary());
  try {
    js::dump(tree, js::Layout::pretty);
    ADD_FAILURE() << "compact text went into a pretty layout";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
  }

  // Binary values that are not kept text keep their own form.
  const json bytes = json::binary({1, 2, 3});
  // A plain binary value is not taken for kept text and is written as an array of its bytes, even
  // when a subtype is set.
  EXPECT_EQ(js::compact_node_text(bytes), nullptr);
  EXPECT_EQ(js::dump(bytes), "[1,2,3]");
  EXPECT_EQ(js::dump(json::binary({7}, 0x4b)), "[7]");

  // Expanding replaces every kept-text node, at any depth, with the value its text reads as. The
  // default node becomes null.
  json nested = json::array({tree, js::compact_node(js::CompactText{})});
  js::expand_compact_nodes(nested);
  EXPECT_EQ(nested, json::array({{{"sections", js::parse(kept)}, {"tab", "One"}}, nullptr}));
  EXPECT_EQ(js::dump(nested[0]), written);
}

}  // namespace
}  // namespace kestle::util
