/*
 * Checks how presentation records are written to JSON text and read back through read_sheet, both
 * in round trips and in lenient reads. Refused records must produce exact error messages. The same
 * is checked for page setup, for the reply values built from pages, setups, markers and looks, and
 * for reading an alignment from an already parsed value. stored() and read() pair the writer with
 * the reader, and read_error() strips the position suffix that parsing file text appends, so each
 * case compares only the reader's own message.
 */
#include "model/presentation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/util_json.hpp"

namespace kestle::presentation {
namespace {

namespace json = util::json;

// 64-character anchors, the length of a hex SHA-256 hash.
const std::string kAnchor(64, 'a');
const std::string kOther(64, 'b');

std::string stored(const Presentation& p) {
  json::Writer w;
  write_presentation(w, p);
  return w.take();
}

// A top-level null reads as no presentation at all.
std::optional<Presentation> read(std::string_view text) { return json::read_text(text, read_sheet); }

// The reader's message without the position that file text adds.
std::string read_error(std::string_view text) {
  try {
    read(text);
  } catch (const Error& e) {
    std::string m = e.what();
    // rfind finds the last " at line ", so only the appended position is cut off.
    auto at = m.rfind(" at line ");
    return at == std::string::npos ? m : m.substr(0, at);
  }
  // Reached only when nothing was thrown, so a case that expected a message fails with a visible
  // marker instead of an empty string.
  return "(read)";
}

// Each case must write exactly its text and read back to an equal sheet. An absent page or empty
// markers and entries leave no key. "varies" appears only when true, and floats are written at
// float precision, so 595.3f shows as 595.3.
TEST(PresentationStored, WritesEachRecordWithItsOmissionsAndReadsItBack) {
  Entry full{kAnchor, 3, Look{Align::Justify, Marker{"decimal", "%1."}, Face{"Garamond", false}, true, 2}};
  Entry bare{kOther, std::nullopt, {}};
  struct Case {
    Sheet sheet;
    std::string text;
  };
  const Case cases[] = {
      {Sheet{}, R"({"t":{}})"},
      {Sheet{Page{612, 792, false, false}, {}, {}},
       R"({"t":{"page":{"width_pt":612.0,"height_pt":792.0,"landscape":false}}})"},
      {Sheet{Page{595.3f, 841.9f, true, true}, {}, {}},
       R"({"t":{"page":{"width_pt":595.3,"height_pt":841.9,"landscape":true,"varies":true}}})"},
      // Depths in numeric order, not text order.
      {Sheet{std::nullopt, {{10, Marker{"bullet", std::nullopt}}, {2, Marker{"decimal", "%3)"}}}, {}},
       R"j({"t":{"markers":{"2":{"format":"decimal","text":"%3)"},"10":{"format":"bullet"}}}})j"},
      // Entries sharing an anchor both survive, in order.
      {Sheet{std::nullopt, {}, {full, bare, full}},
       R"({"t":{"entries":[{"anchor":")" + kAnchor +
           R"(","para":3,"align":"justify","marker":{"format":"decimal","text":"%1."},"face":{"name":"Garamond","whole":false},"front":true,"space_after":2},{"anchor":")" +
           kOther + R"("},{"anchor":")" + kAnchor +
           R"(","para":3,"align":"justify","marker":{"format":"decimal","text":"%1."},"face":{"name":"Garamond","whole":false},"front":true,"space_after":2}]}})"},
  };
  for (const auto& c : cases) {
    // A Presentation maps a sheet name to its Sheet, and every case here uses the single name "t".
    Presentation p{{"t", c.sheet}};
    EXPECT_EQ(stored(p), c.text);
    EXPECT_EQ(read(c.text), p) << c.text;
  }
}

// Unknown keys such as "unknown" or "colour" are ignored, and null stands for absent in page,
// marker text and face. A page may be an array of three items, with the fourth defaulting to
// false. A marker may be a one-item array, a sheet may be a [page, markers] array, and an
// alignment may be a unit object like {"center":null}. Duplicate marker keys keep the last value,
// and entry fields may come in any order.
TEST(PresentationStored, ReadsLenientlyWhereTheRecordsAllowIt) {
  struct Case {
    std::string text;
    Sheet expected;
  };
  const Case cases[] = {
      {R"({"t":{"unknown":1,"page":null}})", Sheet{}},
      {R"({"t":{"page":{"width_pt":612,"height_pt":792,"landscape":false}}})",
       Sheet{Page{612, 792, false, false}, {}, {}}},
      {R"({"t":{"page":[612,792,true]}})", Sheet{Page{612, 792, true, false}, {}, {}}},
      {R"({"t":{"markers":{"18":{"format":"bullet","text":null},"0":["decimal"]}}})",
       Sheet{std::nullopt, {{0, Marker{"decimal", std::nullopt}}, {18, Marker{"bullet", std::nullopt}}}, {}}},
      {R"({"t":{"markers":{"1":{"format":"a"},"1":{"format":"b"}}}})",
       Sheet{std::nullopt, {{1, Marker{"b", std::nullopt}}}, {}}},
      {R"({"t":{"entries":[{"anchor":")" + kAnchor + R"(","para":null,"align":"justify","colour":"red"}]}})",
       Sheet{std::nullopt, {}, {Entry{kAnchor, std::nullopt, Look{.align = Align::Justify}}}}},
      {R"({"t":{"entries":[{"space_after":255,"anchor":")" + kAnchor + R"(","align":{"center":null},"face":null}]}})",
       Sheet{std::nullopt, {}, {Entry{kAnchor, std::nullopt, Look{.align = Align::Center, .space_after = 255}}}}},
      {R"({"t":[null,{"3":["bullet"]}]})", Sheet{std::nullopt, {{3, Marker{"bullet", std::nullopt}}}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), (Presentation{{"t", c.expected}})) << c.text;
  }
  EXPECT_EQ(read("null"), std::nullopt);
  // With a repeated sheet name, the last one wins whole, and the earlier markers are dropped.
  EXPECT_EQ(read(R"({"a":{"markers":{"0":{"format":"x"}}},"a":{}})"), (Presentation{{"a", Sheet{}}}));
}

// Entries are strict where the lenient cases are not. A duplicate field is refused, although
// duplicate marker keys are not. Variant names are case-sensitive, space_after must fit in a u8 (0
// to 255), and para must not be negative. Null is refused for entries and markers, though accepted
// for page. A page array needs at least three items and a marker array at least one, even though
// the messages name the full counts of 4 and 2.
TEST(PresentationStored, RefusesMalformedRecordsWithTheReadersMessages) {
  const std::string entry = R"({"anchor":")" + kAnchor + R"(",)";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"t":{"entries":[{"face":{"name":"X"},"anchor":"a"}]}})", "missing field `whole`"},
      {R"({"t":{"entries":[{"para":1}]}})", "missing field `anchor`"},
      {R"({"t":{"entries":[[")" + kAnchor + R"("]]}})", "invalid type: sequence, expected struct Entry"},
      {R"({"t":{"entries":[)" + entry + R"("align":"Justify"}]}})",
       "unknown variant `Justify`, expected one of `left`, `center`, `right`, `justify`"},
      {R"({"t":{"entries":[)" + entry + R"("space_after":256}]}})", "invalid value: integer `256`, expected u8"},
      {R"({"t":{"entries":[)" + entry + R"("front":true,"front":false}]}})", "duplicate field `front`"},
      {R"({"t":{"entries":[)" + entry + R"("para":-1}]}})", "invalid value: integer `-1`, expected u64"},
      {R"({"t":{"entries":null}})", "invalid type: null, expected a sequence"},
      {R"({"t":{"markers":null}})", "invalid type: null, expected a map"},
      {R"({"t":{"page":{"width_pt":1,"height_pt":2}}})", "missing field `landscape`"},
      {R"({"t":{"page":[1,2]}})", "invalid length 2, expected struct Page with 4 elements"},
      {R"({"t":{"markers":{"0":{"text":"x"}}}})", "missing field `format`"},
      {R"({"t":{"markers":{"0":[]}}})", "invalid length 0, expected struct Marker with 2 elements"},
      {R"({"t":3})", "invalid type: integer `3`, expected struct Sheet"},
      {R"([])", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;

  // Marker keys must be a plain decimal u64. Leading zeros, signs, fractions, spaces, the empty
  // string and values past 18446744073709551615 are all refused.
  for (const char* key : {"01", "-1", "+1", "1.5", " 1", "1 ", "a", "", "18446744073709551616"}) {
    const std::string text = std::string(R"({"t":{"markers":{")") + key + R"(":{"format":"x"}}}})";
    EXPECT_THAT(read_error(text), ::testing::StartsWith("invalid value: string")) << key;
  }
}

// Reading file text appends the line and column of the fault and reports it as InvalidData. Column
// 52 is on the second line, after the newline.
TEST(PresentationStored, ErrorsInFileTextCarryTheirPosition) {
  try {
    read("{\"t\":\n{\"page\":{\"width_pt\":1,\"height_pt\":2,\"landscape\":\"no\"}}}");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "invalid type: string \"no\", expected a boolean at line 2 column 52");
    EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
  }
}

// The absent optional field leaves no key in the written text. The array form may stop after four
// items, leaving both optional fields empty. A missing field message names the first absent field
// in declaration order, here line_spacing, with its position at the end of the text.
TEST(PageSetupStored, OmitsAbsentHeadingSpacingAndNamesTheFirstMissingField) {
  PageSetup setup{18, 1.15f, 0, true, std::nullopt, 6};
  json::Writer w;
  write_page_setup(w, setup);
  const std::string text = w.take();
  EXPECT_EQ(
      text,
      R"({"first_line_indent_pt":18.0,"line_spacing":1.15,"space_after_pt":0.0,"indent_after_heading":true,"heading_after_pt":6.0})");
  EXPECT_EQ(json::read_text(text, read_page_setup), setup);
  EXPECT_EQ(json::read_text("[18,1.15,0,true]", read_page_setup), (PageSetup{18, 1.15f, 0, true, {}, {}}));
  EXPECT_EQ(json::read_text("null", read_page_setup), std::nullopt);

  auto message = [](std::string_view text) -> std::string {
    try {
      json::read_text(text, read_page_setup);
    } catch (const Error& e) {
      return e.what();
    }
    return "(read)";
  };
  EXPECT_EQ(message(R"({"first_line_indent_pt":1,"space_after_pt":0,"indent_after_heading":false})"),
            "missing field `line_spacing` at line 1 column 74");
  EXPECT_THAT(message("[1,2,3]"), ::testing::StartsWith("invalid length 3, expected struct PageSetup with 6 elements"));
}

// Reply values widen floats to double, so 595.3f becomes 595.2999877929688 and 0.1f becomes
// 0.10000000149011612. Members are ordered by name, and marker depths are ordered as strings, so
// "10" comes before "2", unlike the numeric order of write_presentation.
TEST(PresentationReply, WidensFloatsAndOrdersMembersByName) {
  EXPECT_EQ(json::dump(page_to_value(Page{595.3f, 612, false, false})),
            R"({"height_pt":612.0,"landscape":false,"width_pt":595.2999877929688})");
  EXPECT_EQ(json::dump(page_to_value(Page{1.5f, 0.1f, true, true})),
            R"({"height_pt":0.10000000149011612,"landscape":true,"varies":true,"width_pt":1.5})");
  EXPECT_EQ(
      json::dump(page_setup_to_value(PageSetup{595.3f, 1, 0, false, std::nullopt, 12})),
      R"({"first_line_indent_pt":595.2999877929688,"heading_after_pt":12.0,"indent_after_heading":false,"line_spacing":1.0,"space_after_pt":0.0})");
  EXPECT_EQ(json::dump(markers_to_value({{2, Marker{"decimal", std::nullopt}}, {10, Marker{"bullet", "•"}}})),
            R"({"10":{"format":"bullet","text":"•"},"2":{"format":"decimal"}})");
  EXPECT_EQ(json::dump(looks_to_value({Entry{kAnchor, 0, Look{Align::Right, {}, Face{"Inter", true}, false, 0}},
                                       Entry{kOther, std::nullopt, {}}})),
            R"([{"align":"right","anchor":")" + kAnchor +
                R"(","face":{"name":"Inter","whole":true},"front":false,"para":0,"space_after":0},{"anchor":")" +
                kOther + R"("}])");
}

// Reading from a parsed value adds no position, and a bad name is reported as InvalidInput rather
// than the InvalidData of file text. Null gives no alignment, and a one-key object with any value
// names its variant.
TEST(AlignContent, ReadsNamesAndUnitObjectsWithoutPosition) {
  using nlohmann::json;
  EXPECT_EQ(content_opt_align(json(nullptr)), std::nullopt);
  EXPECT_EQ(content_opt_align(json("center")), Align::Center);
  EXPECT_EQ(content_opt_align(json::parse(R"({"right":null})")), Align::Right);
  EXPECT_EQ(content_opt_align(json::parse(R"({"left":{}})")), Align::Left);
  EXPECT_EQ(alignment_to_value(Align::Justify), json("justify"));
  try {
    content_opt_align(json("Justify"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "unknown variant `Justify`, expected one of `left`, `center`, `right`, `justify`");
    EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
  }
}

}  // namespace
}  // namespace kestle::presentation
