// Strings are read, checked and written by runs of whole blocks of bytes; these tests set each
// kind of byte at every place across the block boundaries and compare with the plain reading of
// one byte at a time.
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json_runs.hpp"
#include "base/utf8.hpp"
#include "base/util_json.hpp"
#include "error_of.hpp"
#include "protocol/request.hpp"

namespace kestle::util {
namespace {

using nlohmann::json;
namespace js = util::json;
using testing::error_of;

// Well-formed UTF-8 by ICU, one character at a time.
bool utf8_by_icu(std::string_view s) {
  for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    if (c < 0) return false;
  }
  return true;
}

// Sequences of every kind, well-formed or not, and bytes that end a run.
const std::vector<std::string> kPieces = {
    "",
    "a",
    "\xc3\xa9",          // é
    "\xe2\x80\x9c",      // left double quotation mark
    "\xf0\x9f\x98\x80",  // an emoji
    "\xef\xbf\xbf",      // U+FFFF
    "\xf4\x8f\xbf\xbf",  // U+10FFFF
    "\xc2\x80",          // U+0080
    "\xe0\xa0\x80",      // U+0800
    "\xf0\x90\x80\x80",  // U+10000
    "\x80",              // a stray continuation byte
    "\xbf",
    "\xc0\x80",  // overlong forms
    "\xc1\xbf",
    "\xe0\x80\x80",
    "\xe0\x9f\xbf",
    "\xf0\x80\x80\x80",
    "\xf0\x8f\xbf\xbf",
    "\xed\xa0\x80",  // surrogates
    "\xed\xbf\xbf",
    "\xed\x9f\xbf",      // U+D7FF, just below them
    "\xf4\x90\x80\x80",  // past U+10FFFF
    "\xf5\x80\x80\x80",
    "\xff",
    "\xfe",
    "\xc3",  // cut short
    "\xe2\x80",
    "\xf0\x9f\x98",
    "\xc3"
    "a",
    "\xe2"
    "a\x9c",
    "\xc3\xa9\xc3",
};

std::string ascii(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

TEST(Utf8Bulk, AgreesWithOneCharacterAtATimeAtEveryOffset) {
  for (const std::string& piece : kPieces) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 15, 16, 17}) {
        const std::string text = ascii(before) + piece + ascii(after);
        EXPECT_EQ(is_utf8(text), utf8_by_icu(text))
            << before << " " << after << " " << json(piece).dump(-1, ' ', true, json::error_handler_t::replace);
      }
    }
  }
}

// A JSON string read as before: byte by byte, escapes decoded, the raw text checked as UTF-8
// at the closing quote. The message and its column, or the text read.
std::string read_one_at_a_time(std::string_view text) {
  std::string out;
  std::size_t i = 1;
  auto at = [&](const char* message, std::size_t column) {
    return std::string("error: ") + message + " at line 1 column " + std::to_string(column);
  };
  for (;;) {
    if (i >= text.size()) return at("EOF while parsing a string", text.size());
    const char c = text[i++];
    if (c == '"') {
      if (!utf8_by_icu(text.substr(1, i - 2))) return at("invalid unicode code point", i);
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20)
      return at("control character (\\u0000-\\u001F) found while parsing a string", i);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= text.size()) return at("EOF while parsing a string", i);
    switch (text[i++]) {
      case 'n':
        out += '\n';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'u':  // only \u00e9 below
        out += "\xc3\xa9";
        i += 4;
        break;
      default:
        return at("invalid escape", i);
    }
  }
}

std::string read_in_bulk(const std::string& text) {
  try {
    return js::parse(text).get<std::string>();
  } catch (const Error& e) {
    return "error: " + e.text();
  }
}

TEST(JsonStringsInBulk, ReadAsOneByteAtATimeWasAtEveryOffset) {
  std::vector<std::string> pieces = kPieces;
  for (const char* escape : {"\\n", "\\\"", "\\\\", "\\u00e9", "\\n\\n", "\xc3\xa9\\n", "\\n\xc3\xa9", "\\x", "\t",
                             "\x01", "\x1f", "\x7f", "\xff\t", "\\"}) {
    pieces.push_back(escape);
  }
  for (const std::string& piece : pieces) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 17}) {
        for (const char* end : {"\"", ""}) {
          const std::string text = "\"" + ascii(before) + piece + ascii(after) + end;
          EXPECT_EQ(read_in_bulk(text), read_one_at_a_time(text))
              << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
        }
      }
    }
  }
}

// Many sequences in one text, so that blocks hand sequences and faults on to the next: random
// mixtures of runs of ASCII, well-formed characters and any of the pieces, read as a whole text
// and as a JSON string, closed or cut short.
TEST(JsonStringsInBulk, MixturesReadAsOneByteAtATimeWas) {
  std::vector<std::string> well_formed;
  for (const std::string& piece : kPieces) {
    if (!piece.empty() && utf8_by_icu(piece)) well_formed.push_back(piece);
  }
  std::mt19937 rng(52);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (std::size_t parts = 1 + pick(16); parts > 0; --parts) {
      const std::size_t kind = pick(8);
      s += kind < 4   ? ascii(pick(24))
           : kind < 7 ? well_formed[pick(well_formed.size())]
                      : kPieces[pick(kPieces.size())];
    }
    const std::string shown = json(s).dump(-1, ' ', true, json::error_handler_t::replace);
    EXPECT_EQ(is_utf8(s), utf8_by_icu(s)) << shown;
    for (const char* end : {"\"", ""}) {
      const std::string text = "\"" + s + end;
      EXPECT_EQ(read_in_bulk(text), read_one_at_a_time(text)) << shown << end;
    }
  }
}

// Where the processor allows, strings are read thirty-two bytes at a time and the tests above
// reach only that reading; the sixteen-byte one must find the same runs and judge them alike. Each
// piece at every place across two wide blocks, started at the string or one byte in, with each kind
// of end after it: the text's end, a quote, an escape, a control byte, or more text past the block.
TEST(JsonStringsInBulk, WideAndNarrowBlocksFindTheSameRuns) {
  if (!js::detail::plain_run_wide("", 0)) GTEST_SKIP() << "the processor has no AVX2";
  const std::string ends[] = {"", "\"\x80", "\\u00e9", "\x01", ascii(40) + "\""};
  for (const std::string& piece : kPieces) {
    for (std::size_t before = 0; before <= 66; ++before) {
      for (const std::string& end : ends) {
        const std::string text = ascii(before) + piece + end;
        for (std::size_t from : {0, 1}) {
          if (from > text.size()) continue;
          const std::optional<js::detail::PlainRun> wide = js::detail::plain_run_wide(text, from);
          const js::detail::PlainRun narrow = js::detail::plain_run_narrow(text, from);
          const std::string shown = json(text).dump(-1, ' ', true, json::error_handler_t::replace);
          ASSERT_TRUE(wide.has_value());
          EXPECT_EQ(wide->end, narrow.end) << shown << " from " << from;
          EXPECT_EQ(wide->well_formed, narrow.well_formed) << shown << " from " << from;
          EXPECT_EQ(wide->well_formed, utf8_by_icu(std::string_view(text).substr(from, wide->end - from)))
              << shown << " from " << from;
        }
      }
    }
  }
}

// Escaping one byte at a time, as the stored files have always been written.
std::string escaped_one_at_a_time(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

TEST(JsonStringsInBulk, WrittenAsOneByteAtATimeWasAndSizedExactly) {
  for (const char* special :
       {"\"", "\\", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xff", "\"\"", "\n\x02", " "}) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 17}) {
        const std::string s = ascii(before) + special + ascii(after);
        const std::string written = js::dump(json(s));
        EXPECT_EQ(written, escaped_one_at_a_time(s)) << before << " " << after;
        EXPECT_EQ(js::compact_size(json(s)), written.size());
      }
    }
  }
  const json values[] = {
      nullptr,
      true,
      false,
      0,
      18446744073709551615u,
      -9223372036854775807 - 1,
      2.5,
      1e300,
      std::nan(""),
      json::array(),
      json::object(),
      json::binary({1, 200, 3}),
      json::parse(R"({"b":[1,{"x\n":"\u0001y"},null],"a":{"":""},"c":[[],{}],"d":-0.0})"),
  };
  for (const json& v : values) EXPECT_EQ(js::compact_size(v), js::dump(v).size()) << js::dump(v);
}

TEST(RequestsDecodedInPlace, GiveWhatACopyingDecodeGives) {
  const std::string texts[] = {
      R"({"cmd":"checkpoint","project":"p","tabs":[{"name":"A","kind":"doc","paragraphs":[{"level":1,"item":null,"text":"Title"},{"level":0,"item":{"ordered":true,"depth":1},"text":"x \u00e9"}]}],"parent":null,"note":"n","presentation":[{"tab":"A","paragraphs":[{"para":1,"align":"center"}]}]})",
      R"({"cmd":"saveworking","project":"p","copy":{"head":"h","saved_ms":5,"tabs":[{"name":"A","paragraphs":[{"text":"t","z":1,"a":[2]}]}]}})",
      R"(["saveworking","p",["h",5,[{"n":1}]]])",
      R"(["checkpoint","p",[["A","doc",[[0,null,"x"]]]],null,"n"])",
      R"({"cmd":"exportdocx","project":"p","manuscript":"m","tab":"t"})",
      R"({"cmd":"restore","project":1,"id":2})",
      R"({"cmd":"saveworking","project":"p","copy":{"saved_ms":-1,"tabs":[]}})",
  };
  for (const std::string& text : texts) {
    const json value = js::parse(text);
    json moved = value;
    const std::string copied_result = error_of([&] { (void)request::to_json(request::decode(value)); });
    std::string moved_result = error_of([&] { (void)request::to_json(request::decode(std::move(moved))); });
    EXPECT_EQ(moved_result, copied_result) << text;
    if (copied_result == "(no error)") {
      json again = value;
      EXPECT_EQ(request::to_json(request::decode(std::move(again))), request::to_json(request::decode(value))) << text;
    }
  }
}

}  // namespace
}  // namespace kestle::util
