#include "base/util_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error_of.hpp"

namespace kestle::util {
namespace {

using nlohmann::json;
namespace js = util::json;

using testing::error_of;

// ---------------------------------------------------------------------------------------
// Text layout

TEST(JsonLayout, NumberForms) {
  const float nan32 = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {js::format_f64(612.0), "612.0"},
      {js::format_f64(0.1), "0.1"},
      {js::format_f64(-2.5), "-2.5"},
      {js::format_f64(0.0), "0.0"},
      {js::format_f64(-0.0), "-0.0"},
      {js::format_f64(1e15), "1000000000000000.0"},
      {js::format_f64(1e16), "1e16"},
      {js::format_f64(1e20), "1e20"},
      {js::format_f64(1.5e300), "1.5e300"},
      {js::format_f64(123456789012345680.0), "1.2345678901234568e17"},
      {js::format_f64(0.0001), "0.0001"},
      {js::format_f64(0.00001), "0.00001"},
      {js::format_f64(1e-6), "1e-6"},
      {js::format_f64(1.5e-7), "1.5e-7"},
      {js::format_f64(inf), "null"},
      // Stored 32-bit values keep their own shortest digits.
      {js::format_f32(595.3f), "595.3"},
      {js::format_f32(612.0f), "612.0"},
      {js::format_f32(1.5f), "1.5"},
      {js::format_f32(0.1f), "0.1"},
      {js::format_f32(595.28f), "595.28"},
      {js::format_f32(1e13f), "1e13"},
      {js::format_f32(nan32), "null"},
      // Replies widen them to 64 bits.
      {js::format_f64(595.3f), "595.2999877929688"},
      {js::format_f64(0.1f), "0.10000000149011612"},
      {js::format_f64(595.28f), "595.280029296875"},
      {js::format_f64(841.89f), "841.8900146484375"},
      {js::dump(json(std::uint64_t{18446744073709551615u})), "18446744073709551615"},
      {js::dump(json(std::int64_t{-9223372036854775807 - 1})), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

TEST(JsonLayout, CompactAndPretty) {
  json v = {{"name", "x"},
            {"list", {1, 2.5, nullptr, true}},
            {"empty_obj", json::object()},
            {"empty_arr", json::array()},
            {"nested", {{"b", json::array({json::object()})}}}};
  EXPECT_EQ(js::dump(v), R"({"empty_arr":[],"empty_obj":{},"list":[1,2.5,null,true],"name":"x","nested":{"b":[{}]}})");
  EXPECT_EQ(js::dump(v, js::Layout::pretty),
            "{\n"
            "  \"empty_arr\": [],\n"
            "  \"empty_obj\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"name\": \"x\",\n"
            "  \"nested\": {\n"
            "    \"b\": [\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(js::dump(json::object(), js::Layout::pretty), "{}");
  EXPECT_EQ(js::dump(json("top")), "\"top\"");
}

TEST(JsonLayout, StringEscapes) {
  std::string s = "q\" b\\ \b\f\n\r\t \x01\x1f / \x7f \xc3\xa9 \xe2\x80\xa8";
  EXPECT_EQ(js::dump(json(s)), "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \x7f \xc3\xa9 \xe2\x80\xa8\"");
}

// The compact layout is written in one pass of its own; it must be the pretty layout's tokens without the
// white space between them, whatever the sizes, escapes and kinds, and in place inside a longer text.
TEST(JsonLayout, CompactIsPrettyWithoutItsWhiteSpace) {
  auto squeeze = [](const std::string& pretty) {
    std::string out;
    bool in_string = false;
    bool escaped = false;
    for (const char c : pretty) {
      if (in_string) {
        in_string = escaped || c != '"';
        escaped = !escaped && c == '\\';
      } else if (c == ' ' || c == '\n') {
        continue;
      } else {
        in_string = c == '"';
      }
      out += c;
    }
    return out;
  };
  std::vector<json> values = {json::binary({0, 7, 255}), json(-3), json(0.1), json("q\"\x01 k"), json::array()};
  json grown = json::object();
  for (int i = 0; i < 400; ++i) {
    const std::string name = (i % 7 == 0 ? "esc\t\"" : "key_of_some_length_") + std::to_string(i);
    json member = {{"n", std::uint64_t{1} << (i % 64)}, {"s", std::string(static_cast<std::size_t>(i * i % 300), 'x')}};
    if (i % 5 == 0) member["t"] = std::string(static_cast<std::size_t>(i), '\n');
    if (i % 11 == 0) member["f"] = i / 3.0;
    grown[name] = member;
    if (i % 50 == 0) values.push_back(grown);
  }
  values.push_back(json::array({grown, std::string(100000, 'y') + "\\", nullptr, false}));
  for (const json& v : values) {
    const std::string compact = js::dump(v);
    EXPECT_EQ(compact, squeeze(js::dump(v, js::Layout::pretty)));
    EXPECT_EQ(compact.size(), js::compact_size(v));
    js::Writer w;
    w.begin_array().string("before").value(v).u64(7).end_array();
    EXPECT_EQ(w.take(), "[\"before\"," + compact + ",7]");
  }
}

TEST(JsonLayout, WriterMisuseIsAnInternalError) {
  js::Writer w;
  w.begin_object();
  EXPECT_THROW(w.u64(1), Error);  // no key
  js::Writer unfinished;
  unfinished.begin_array();
  EXPECT_THROW(unfinished.take(), Error);
}

// ---------------------------------------------------------------------------------------
// Reply value builders

TEST(JsonBuilders, ObjectsKeepByteOrderAndReplace) {
  json obj = json::object();
  json_put_str(obj, "b", "first");
  json_put_str(obj, "a", "x");
  json_put_str(obj, "b", "second");
  EXPECT_EQ(js::dump(obj), R"({"a":"x","b":"second"})");

  json map = json::object();
  json_put_str(map, "a", "1");
  json_put_str(map, "Z", "2");
  EXPECT_EQ(js::dump(map), R"({"Z":"2","a":"1"})");
}

TEST(JsonBuilders, AbsentAndNonFiniteValuesAreNull) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  json obj = json::object();
  json_put_f32(obj, "a_nan", nan);
  json_put_f32(obj, "b_inf", inf);
  json_put_f32(obj, "c_neg_inf", -inf);
  json_put_f32(obj, "d_half", 1.5f);
  json_put_f32(obj, "e_wide", 595.3f);
  json_put_opt_f32(obj, "f_none", std::nullopt);
  json_put_opt_f32(obj, "g_nan", nan);
  json_put_opt_str(obj, "h_none", std::nullopt);
  json_put_opt_str(obj, "i_empty", std::string());
  json_put_u32(obj, "j", 7);
  json_put_u64(obj, "k", 18446744073709551615u);
  json_put_bool(obj, "l", false);
  std::vector<std::string> list = {"x", "y"};
  json_put_str_list(obj, "m", list);
  EXPECT_EQ(js::dump(obj), R"({"a_nan":null,"b_inf":null,"c_neg_inf":null,"d_half":1.5,"e_wide":595.2999877929688,)"
                           R"("f_none":null,"g_nan":null,"h_none":null,"i_empty":"","j":7,"k":18446744073709551615,)"
                           R"("l":false,"m":["x","y"]})");
}

TEST(JsonBuilders, TwoStepBuildersAndDeepCopy) {
  JsonObject o;
  json_object_key(o, "time");
  json_put_opt_u64(o, std::nullopt);
  json_object_key(o, "at");
  json_put_opt_u64(o, 5);
  json_put_str(o, "name", "n");
  EXPECT_EQ(js::dump(std::move(o).finish()), R"({"at":5,"name":"n","time":null})");

  JsonObject dangling;
  json_object_key(dangling, "k");
  EXPECT_THROW(std::move(dangling).finish(), Error);
  JsonObject keyless;
  EXPECT_THROW(json_put_opt_u64(keyless, 1), Error);

  json arr = json::array();
  json_array_push_string(arr, "z");
  json_array_push_string(arr, "a");
  json src = {{"z", std::nan("")}, {"a", {3.0, -1, arr}}};
  EXPECT_EQ(js::dump(json_value_copy(src)), R"({"a":[3.0,-1,["z","a"]],"z":null})");
}

// ---------------------------------------------------------------------------------------
// Time fields

TEST(JsonReadU64, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string want;  // the value, or the error without its position
  };
  const Case cases[] = {
      {"0", "0"},
      {"1700000000000", "1700000000000"},
      {" 18446744073709551615 ", "18446744073709551615"},
      {"-5", "invalid value: integer `-5`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = std::to_string(js::read_text(c.text, json_read_i64));
    } catch (const Error& e) {
      got = e.what();
      got = got.substr(0, got.find(" at line"));
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
  // The same rules on a parsed value, with no position.
  const json minus_five = json::parse("-5"), null_json;
  js::ValueReader neg(minus_five);
  EXPECT_EQ(error_of([&] { json_read_u64(neg); }), "invalid value: integer `-5`, expected u64");
  js::ValueReader null_value(null_json);
  EXPECT_EQ(json_read_opt_u64(null_value), std::nullopt);
  EXPECT_EQ(js::read_text("12", json_read_opt_u64), 12u);
  try {
    js::read_text("", json_read_u64);
    FAIL() << "an empty text has no value";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedEof);
    EXPECT_EQ(std::string(e.what()), "EOF while parsing a value at line 1 column 0");
  }
}

// ---------------------------------------------------------------------------------------
// Found and expected texts

TEST(JsonMessages, FoundTexts) {
  struct Case {
    json value;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {-3, "integer `-3`"},
      {7, "integer `7`"},
      {2.0, "floating point `2.0`"},
      {1.5, "floating point `1.5`"},
      {1e20, "floating point `100000000000000000000.0`"},
      {1e-7, "floating point `0.0000001`"},
      {"4", "string \"4\""},
      {"a\"b\\c\td\re\nf", "string \"a\\\"b\\\\c\\td\\re\\nf\""},
      {std::string("nul\0x\x1b\x7f", 7), "string \"nul\\0x\\u{1b}\\u{7f}\""},
      {"\xc3\xa9 e\xcc\x81 \xe2\x80\xa8", "string \"\xc3\xa9 e\\u{301} \\u{2028}\""},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(js::found_text(c.value), c.want) << c.value.dump();
}

TEST(JsonMessages, ExpectedTextsOfValueReaders) {
  struct Case {
    json value;
    std::function<void(js::Reader&)> read;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, js::read_string, "invalid type: null, expected a string"},
      {"4", js::read_u32, "invalid type: string \"4\", expected u32"},
      {2.0, js::read_u64, "invalid type: floating point `2.0`, expected u64"},
      {-3, js::read_u8, "invalid value: integer `-3`, expected u8"},
      {256, js::read_u8, "invalid value: integer `256`, expected u8"},
      {4294967296u, js::read_u32, "invalid value: integer `4294967296`, expected u32"},
      {4.0, js::read_u32, "invalid type: floating point `4.0`, expected u32"},
      {-1, js::read_usize, "invalid value: integer `-1`, expected usize"},
      {json::object(), [](js::Reader& r) { js::read_list(r, js::read_string); },
       "invalid type: map, expected a sequence"},
      {json::array({"a", 1}), [](js::Reader& r) { js::read_list(r, js::read_string); },
       "invalid type: integer `1`, expected a string"},
      {nullptr, js::read_string_map, "invalid type: null, expected a map"},
      {json{{"a", 1}}, js::read_string_map, "invalid type: integer `1`, expected a string"},
      {"12", js::read_f64, "invalid type: string \"12\", expected f64"},
      {true, js::read_f32, "invalid type: boolean `true`, expected f32"},
      {1e39, js::read_f32, "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {-3.5e38, js::read_f32,
       "invalid value: floating point `-350000000000000000000000000000000000000.0`, expected f32"},
      {1, js::read_bool, "invalid type: integer `1`, expected a boolean"},
      {json::array(), js::read_string, "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    js::ValueReader r(c.value);
    EXPECT_EQ(error_of([&] { c.read(r); }), c.want) << c.value.dump();
  }
  const json wide = 595.28, whole = 12;
  js::ValueReader f32(wide);
  EXPECT_EQ(js::read_f32(f32), 595.28f);
  js::ValueReader int_as_f64(whole);
  EXPECT_EQ(js::format_f64(js::read_f64(int_as_f64)), "12.0");
}

TEST(JsonMessages, VariantLists) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"all", "manuscripts"};
  const std::string_view four[] = {"left", "center", "right", "justify"};
  EXPECT_EQ(js::one_of(one), "`a`");
  EXPECT_EQ(js::unknown_variant("everything", two), "unknown variant `everything`, expected `all` or `manuscripts`");
  EXPECT_EQ(js::unknown_variant("Justify", four),
            "unknown variant `Justify`, expected one of `left`, `center`, `right`, `justify`");
}

// ---------------------------------------------------------------------------------------
// Enumerations

TEST(JsonEnum, NamesAndOneMemberObjects) {
  const std::string_view names[] = {"left", "center", "right", "justify"};
  struct Case {
    std::string text;
    std::string want;  // index, or the error without position
  };
  const Case cases[] = {
      {R"("right")", "2"},
      {R"({"justify": null})", "3"},
      {R"({"center": {}})", "1"},
      {R"("Justify")", "unknown variant `Justify`, expected one of `left`, `center`, `right`, `justify`"},
      {R"({"up": null})", "unknown variant `up`, expected one of `left`, `center`, `right`, `justify`"},
      {R"({"left": null, "right": null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"left": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"left": {"x": 1}})", "invalid type: map, expected unit"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
  };
  for (const auto& c : cases) {
    // From a parsed request value and from file text the outcome is the same.
    const json value = json::parse(c.text);
    js::ValueReader vr(value);
    std::string from_value;
    try {
      from_value = std::to_string(js::read_enum(vr, names));
    } catch (const Error& e) {
      from_value = e.what();
    }
    EXPECT_EQ(from_value, c.want) << c.text;
    std::string from_text;
    try {
      from_text = std::to_string(js::read_text(c.text, [&](js::Reader& r) { return js::read_enum(r, names); }));
    } catch (const Error& e) {
      from_text = e.what();
      from_text = from_text.substr(0, from_text.find(" at line"));
    }
    EXPECT_EQ(from_text, c.want) << c.text;
  }
}

// ---------------------------------------------------------------------------------------
// Records from parsed request values

struct PagesCut {
  std::string project, tab;
  std::vector<std::string> paragraphs;
  std::size_t pages = 0;
  std::optional<std::string> typeset, author, id;
};
const js::Field<PagesCut> pages_cut_fields[] = {
    {"project", js::Presence::required, [](js::Reader& r, PagesCut& v) { v.project = js::read_string(r); }},
    {"tab", js::Presence::required, [](js::Reader& r, PagesCut& v) { v.tab = js::read_string(r); }, "manuscript"},
    {"paragraphs", js::Presence::required,
     [](js::Reader& r, PagesCut& v) { v.paragraphs = js::read_list(r, js::read_string); }},
    {"pages", js::Presence::required, [](js::Reader& r, PagesCut& v) { v.pages = js::read_usize(r); }},
    {"typeset", js::Presence::optional, [](js::Reader& r, PagesCut& v) { v.typeset = js::read_string(r); }},
    {"author", js::Presence::optional, [](js::Reader& r, PagesCut& v) { v.author = js::read_string(r); }},
    {"id", js::Presence::optional, [](js::Reader& r, PagesCut& v) { v.id = js::read_string(r); }},
};
const js::Record<PagesCut> pages_cut{"struct variant Request::PagesCut", pages_cut_fields};

struct Checkpoint {
  std::string project;
  std::vector<std::string> tabs;
  std::optional<std::string> parent;
  std::string note = "(none)";
  std::size_t limit = 20;
};
const js::Field<Checkpoint> checkpoint_fields[] = {
    {"project", js::Presence::required, [](js::Reader& r, Checkpoint& v) { v.project = js::read_string(r); }},
    {"tabs", js::Presence::required, [](js::Reader& r, Checkpoint& v) { v.tabs = js::read_list(r, js::read_string); }},
    {"parent", js::Presence::nullable, [](js::Reader& r, Checkpoint& v) { v.parent = js::read_string(r); }},
    {"note", js::Presence::defaulted, [](js::Reader& r, Checkpoint& v) { v.note = js::read_string(r); }},
    {"limit", js::Presence::defaulted, [](js::Reader& r, Checkpoint& v) { v.limit = js::read_usize(r); }},
};
const js::Record<Checkpoint> checkpoint{"struct variant Request::Checkpoint", checkpoint_fields};

struct Log {
  std::string project;
};
const js::Field<Log> log_fields[] = {
    {"project", js::Presence::required, [](js::Reader& r, Log& v) { v.project = js::read_string(r); }},
};
const js::Record<Log> log_record{"struct variant Request::Log", log_fields};

struct About {};
const js::Record<About> about_record{"struct variant Request::About", {}};

// Decodes a request-shaped value: an object whose "cmd" is not a field, or an array
// whose first element is the command name. Gives a text summary or the error.
template <class T, class Show>
std::string decode(const json& req, const js::Record<T>& rec, Show show) {
  try {
    js::ValueReader r(req);
    T out{};
    if (req.is_array()) {
      r.enter_array();
      r.next_element();
      r.skip();
      js::read_record_rest(r, rec, out);
    } else {
      js::read_record(r, rec, out);
    }
    return show(out);
  } catch (const Error& e) {
    return e.what();
  }
}

std::string show_pages_cut(const PagesCut& v) {
  std::string s = v.project + "|" + v.tab + "|" + std::to_string(v.paragraphs.size()) + "|" + std::to_string(v.pages);
  for (const auto* o : {&v.typeset, &v.author, &v.id}) s += "|" + o->value_or("none");
  return s;
}

std::string show_checkpoint(const Checkpoint& v) {
  return v.project + "|" + v.parent.value_or("none") + "|" + v.note + "|" + std::to_string(v.limit);
}

TEST(JsonRecords, ObjectAndArrayForms) {
  struct Case {
    const char* req;
    std::string want;
  };
  const Case pages[] = {
      {R"({"cmd":"pagescut","project":"p","tab":"t","paragraphs":[],"pages":2})", "p|t|0|2|none|none|none"},
      {R"({"pages":2,"paragraphs":["a"],"tab":"t","project":"p","id":null,"x":[1,{"y":null}]})",
       "p|t|1|2|none|none|none"},
      {R"({"cmd":"pagescut","tab":5,"project":7})", "invalid type: integer `7`, expected a string"},
      {R"({"cmd":"pagescut","project":"p","tab":"t","paragraphs":[]})", "missing field `pages`"},
      {R"({"cmd":"pagescut"})", "missing field `project`"},
      {R"({"project":"p","pages":2,"paragraphs":[],"manuscript":"m"})", "p|m|0|2|none|none|none"},
      {R"({"project":"p","tab":"t","manuscript":"m"})", "duplicate field `tab`"},
      {R"({"project":"p","tab":"t","paragraphs":[],"pages":2.0})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"project":"p","tab":"t","paragraphs":[],"pages":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"project":"p","tab":"t","paragraphs":[],"pages":1,"author":5})",
       "invalid type: integer `5`, expected a string"},
      {R"(["pagescut","p","t",[],2])", "p|t|0|2|none|none|none"},
      {R"(["pagescut","p","t",[],2,null,"a"])", "p|t|0|2|none|a|none"},
      {R"(["pagescut","p","t",[]])", "invalid length 3, expected struct variant Request::PagesCut with 7 elements"},
      {R"(["pagescut","p","t",[],2,null,null,null,0])", "invalid length 8, expected 7 elements in sequence"},
      {R"("pagescut")", "invalid type: string \"pagescut\", expected struct variant Request::PagesCut"},
  };
  for (const auto& c : pages) EXPECT_EQ(decode(json::parse(c.req), pages_cut, show_pages_cut), c.want) << c.req;

  const Case checkpoints[] = {
      {R"({"project":"p","tabs":[]})", "p|none|(none)|20"},
      {R"({"project":"p","tabs":[],"parent":null,"note":"n"})", "p|none|n|20"},
      {R"({"project":"p","tabs":[],"limit":null})", "invalid type: null, expected usize"},
      {R"(["checkpoint","p",[]])", "invalid length 2, expected struct variant Request::Checkpoint with 5 elements"},
      {R"(["checkpoint","p",[],null,"n"])", "p|none|n|20"},
      {R"(["checkpoint","p",[],"s"])", "p|s|(none)|20"},
  };
  for (const auto& c : checkpoints) {
    EXPECT_EQ(decode(json::parse(c.req), checkpoint, show_checkpoint), c.want) << c.req;
  }

  auto show_log = [](const Log& v) { return v.project; };
  auto show_about = [](const About&) { return std::string("ok"); };
  EXPECT_EQ(decode(json::parse(R"(["log"])"), log_record, show_log),
            "invalid length 0, expected struct variant Request::Log with 1 element");
  EXPECT_EQ(decode(json::parse(R"(["log","a","b"])"), log_record, show_log),
            "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(decode(json::parse(R"({"cmd":"log","project":"p","Project":"q"})"), log_record, show_log), "p");
  EXPECT_EQ(decode(json::parse(R"({"cmd":"about","x":1})"), about_record, show_about), "ok");
  EXPECT_EQ(decode(json::parse(R"(["about"])"), about_record, show_about), "ok");
  EXPECT_EQ(decode(json::parse(R"(["about",1])"), about_record, show_about),
            "invalid length 1, expected 0 elements in sequence");
}

// ---------------------------------------------------------------------------------------
// Stored records: exact text, round trip and positions

struct Tab {
  std::string name, kind;
  std::string role = "material";
  std::optional<std::string> work;
};
const js::Field<Tab> tab_fields[] = {
    {"name", js::Presence::required, [](js::Reader& r, Tab& t) { t.name = js::read_string(r); }},
    {"kind", js::Presence::required, [](js::Reader& r, Tab& t) { t.kind = js::read_string(r); }},
    {"role", js::Presence::defaulted, [](js::Reader& r, Tab& t) { t.role = js::read_string(r); }},
    {"work", js::Presence::optional, [](js::Reader& r, Tab& t) { t.work = js::read_string(r); }},
};
const js::Record<Tab> tab_record{"struct Tab", tab_fields};

struct Doc {
  std::uint32_t format = 0;
  std::optional<std::string> parent;
  std::vector<Tab> tabs;
  std::uint64_t local_time_ms = 0;
  float width_pt = 612.0f;
  std::optional<float> height_pt;
  std::size_t scope = 0;  // index into scopes
  json extra;             // held as it came
};
const std::string_view scopes[] = {"all", "manuscripts"};
const js::Field<Doc> doc_fields[] = {
    {"format", js::Presence::required, js::into<&Doc::format, js::read_u32>},
    {"parent", js::Presence::nullable, js::into<&Doc::parent, js::read_string>},
    {"tabs", js::Presence::required, js::into<&Doc::tabs, js::list<js::record<tab_record>>>},
    {"local_time_ms", js::Presence::required, js::into<&Doc::local_time_ms, json_read_u64>},
    {"width_pt", js::Presence::defaulted, js::into<&Doc::width_pt, js::read_f32>},
    {"height_pt", js::Presence::optional, js::into<&Doc::height_pt, js::read_f32>},
    {"hash_scope", js::Presence::defaulted, [](js::Reader& r, Doc& d) { d.scope = js::read_enum(r, scopes); }},
    {"extra", js::Presence::optional, [](js::Reader& r, Doc& d) { d.extra = js::read_raw(r); }},
};
const js::Record<Doc> doc_record{"struct Doc", doc_fields};

std::string write_doc(const Doc& d, js::Layout layout) {
  js::Writer w(layout);
  w.begin_object().key("format").u64(d.format).key("parent");
  d.parent ? w.string(*d.parent) : w.null();
  w.key("tabs").begin_array();
  for (const Tab& t : d.tabs) {
    w.begin_object().key("name").string(t.name).key("kind").string(t.kind).key("role").string(t.role);
    if (t.work) w.key("work").string(*t.work);
    w.end_object();
  }
  w.end_array().key("local_time_ms").u64(d.local_time_ms).key("width_pt").f32(d.width_pt);
  if (d.height_pt) w.key("height_pt").f32(*d.height_pt);
  if (d.scope != 0) w.key("hash_scope").string(scopes[d.scope]);
  if (!d.extra.is_null()) w.key("extra").value(d.extra);
  return w.end_object().take();
}

Doc read_doc(std::string_view text) {
  return js::read_text(text, [](js::Reader& r) { return js::read_record(r, doc_record); });
}

TEST(JsonStoredRecord, WrittenReadAndWrittenAgainIsByteIdentical) {
  Doc d;
  d.format = 13;
  d.tabs = {{"Chapter \"One\"\n", "manuscript", "manuscript", "0123abcd"}, {"Notes", "material"}};
  d.local_time_ms = 1700000000123;
  d.width_pt = 595.3f;
  d.height_pt = 841.89f;
  d.scope = 1;
  d.extra = json::parse(R"({"z":[1,-2,0.5,1e20],"a":{"y":true,"b":null}})");
  const std::string compact = write_doc(d, js::Layout::compact);
  EXPECT_EQ(compact, R"({"format":13,"parent":null,"tabs":[{"name":"Chapter \"One\"\n","kind":"manuscript",)"
                     R"("role":"manuscript","work":"0123abcd"},{"name":"Notes","kind":"material","role":"material"}],)"
                     R"("local_time_ms":1700000000123,"width_pt":595.3,"height_pt":841.89,"hash_scope":"manuscripts",)"
                     R"("extra":{"a":{"b":null,"y":true},"z":[1,-2,0.5,1e20]}})");
  EXPECT_EQ(write_doc(read_doc(compact), js::Layout::compact), compact);

  const std::string pretty = write_doc(d, js::Layout::pretty);
  Doc back = read_doc(pretty);
  EXPECT_EQ(write_doc(back, js::Layout::pretty), pretty);
  EXPECT_EQ(back.width_pt, 595.3f);
  EXPECT_EQ(back.tabs[0].name, "Chapter \"One\"\n");
}

TEST(JsonStoredRecord, LenientReading) {
  // Members in any order, unknown ones skipped, absent optional and defaulted fields.
  Doc d = read_doc(R"( {"tabs":[["a","k"]],"future":{"x":[1,2]},"local_time_ms":5,"format":1,)"
                   R"("hash_scope":{"manuscripts":null},"width_pt":612} )");
  EXPECT_EQ(d.format, 1u);
  EXPECT_FALSE(d.parent);
  ASSERT_EQ(d.tabs.size(), 1u);
  EXPECT_EQ(d.tabs[0].role, "material");
  EXPECT_EQ(d.scope, 1u);
  EXPECT_EQ(write_doc(d, js::Layout::compact),
            R"({"format":1,"parent":null,"tabs":[{"name":"a","kind":"k","role":"material"}],)"
            R"("local_time_ms":5,"width_pt":612.0,"hash_scope":"manuscripts"})");
  // A member repeated in raw content keeps its last value.
  EXPECT_EQ(js::dump(js::parse(R"({"b":1,"a":2,"b":3})")), R"({"a":2,"b":3})");
}

TEST(JsonStoredRecord, ErrorsCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      // A syntax error: the column of the offending byte.
      {"{\n  \"format\": 13\n  \"tabs\": []\n}", "expected `,` or `}` at line 3 column 3"},
      // A missing field: just after the closing brace.
      {"{\n  \"format\": 13,\n  \"tabs\": []\n}", "missing field `local_time_ms` at line 4 column 1"},
      // A wrong type: just after the value read.
      {"{\n  \"format\": 13,\n  \"tabs\": [],\n  \"local_time_ms\": \"soon\"\n}",
       "invalid type: string \"soon\", expected u64 at line 4 column 25"},
      {"{\n  \"format\": -13,\n  \"tabs\": []}", "invalid value: integer `-13`, expected u32 at line 2 column 15"},
      {"{\"format\":1,\n\"tabs\": {}}", "invalid type: map, expected a sequence at line 2 column 8"},
      {"{\"format\":1,\"format\":2}", "duplicate field `format` at line 1 column 20"},
      {"{\"format\":1,\"tabs\":[{\"name\":\"a\"}]}", "missing field `kind` at line 1 column 32"},
      {"{\"format\":1,\"tabs\":[[]]}", "invalid length 0, expected struct Tab with 4 elements at line 1 column 22"},
      {"{\"format\":1,\"tabs\":[[\"a\",\"b\",\"c\",null,5]]}",
       "invalid length 5, expected 4 elements in sequence at line 1 column 40"},
      {"{\"hash_scope\":\"everything\"}",
       "unknown variant `everything`, expected `all` or `manuscripts` at line 1 column 26"},
      {"[13]", "invalid length 1, expected struct Doc with 8 elements at line 1 column 4"},
      {"\"doc\"", "invalid type: string \"doc\", expected struct Doc at line 1 column 5"},
      {"{\"format\":1,\"tabs\":[],\"local_time_ms\":2} x", "trailing characters at line 1 column 42"},
      {"{\"format\":1,}", "trailing comma at line 1 column 13"},
      {"{\"format\":1 \"tabs\"", "expected `,` or `}` at line 1 column 13"},
      {"{\"format\" 1}", "expected `:` at line 1 column 11"},
      {"{format:1}", "key must be a string at line 1 column 2"},
      {"{\"extra\":[1,]}", "trailing comma at line 1 column 13"},
      {"{\"extra\":tru}", "expected ident at line 1 column 13"},
      {"{\"extra\":01}", "invalid number at line 1 column 11"},
      {"{\"extra\":1.}", "invalid number at line 1 column 12"},
      {"{\"extra\":1e999}", "number out of range at line 1 column 14"},
      {"{\"extra\":\"a\\x\"}", "invalid escape at line 1 column 13"},
      {"{\"extra\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"{\"extra\":\"\xff\"}", "invalid unicode code point at line 1 column 12"},
      {"{\"extra\":\"\\ud800x\"}", "unexpected end of hex escape at line 1 column 16"},
      {"{\"extra\":@}", "expected value at line 1 column 10"},
      {"{\"extra\":[1,2", "EOF while parsing a list at line 1 column 13"},
      {"{\"extra\":\"abc", "EOF while parsing a string at line 1 column 13"},
      {"{\"format\":1", "EOF while parsing an object at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { read_doc(c.text); }), c.want) << c.text;
  EXPECT_EQ(error_of([] { js::parse(std::string(200, '[') + std::string(200, ']')); }),
            "recursion limit exceeded at line 1 column 128");

  try {
    read_doc("{\"format\":1");
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedEof);
  }
  try {
    read_doc("{\"format\":true}");
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
  }
}

TEST(JsonStoredRecord, TextNumbersAndStrings) {
  json v = js::parse(R"([0, -0, -7, 18446744073709551615, 18446744073709551616, -9223372036854775809, 2.50, 1e-400,
                        "\u00e9\ud83d\ude00\/"])");
  EXPECT_EQ(js::dump(v),
            "[0,-0.0,-7,18446744073709551615,1.8446744073709552e19,-9.223372036854776e18,2.5,0.0,"
            "\"\xc3\xa9\xf0\x9f\x98\x80/\"]");
}

TEST(Quoted, NamesInMessagesAreQuotedWithEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Chapter 1", R"("Chapter 1")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\tb\r\nc", R"("a\tb\r\nc")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01 \u00a0\u200b", R"("\u{1} \u{a0}\u{200b}")"},
      {"e\u0301t\u00e9", "\"e\\u{301}t\u00e9\""},
      {"Kapitel — Ünë", "\"Kapitel — Ünë\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js::quoted_for_message(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestle::util
