// What each call of the page becomes, and the texts of the refusals the page sees.
#include <gtest/gtest.h>

#include "base/util_json.hpp"
#include "bridge.hpp"

using namespace kestle::shell;
using nlohmann::json;

namespace {

// The arguments go in as a JSON text inside the message, not as an object. decode_call must parse
// that text itself.
std::string invoke(const std::string& cmd, const std::string& args_text) {
  return json{{"id", 1}, {"kind", "invoke"}, {"cmd", cmd}, {"args", args_text}}.dump();
}

// Gives the refusal's text, or "(not refused)", so that a failed check prints something readable.
std::string refusal(const Call& c) {
  auto* r = std::get_if<Refusal>(&c);
  return r ? r->text : "(not refused)";
}

}  // namespace

TEST(Bridge, ApiCallCarriesReqAsSent) {
  // Any JSON value is carried as req, null and bare scalars included. The other member beside it
  // is ignored.
  for (const char* req : {R"({"cmd":"projects"})", R"(["about"])", "null", "42", R"("text")", "true"}) {
    Call c = decode_call(invoke("api", std::string(R"({"req":)") + req + R"(,"other":1})"));
    auto* a = std::get_if<ApiCall>(&c);
    ASSERT_TRUE(a) << req << ": " << refusal(c);
    EXPECT_EQ(a->req, json::parse(req));
  }
}

// A request that carries a whole project is read straight from the message's text and decodes to what
// the values' road gives; any other request, and one that road alone reads (a member twice, a fault),
// is handed on as the parsed value, as before.
TEST(Bridge, WholeProjectRequestsAreReadFromTheMessagesText) {
  const std::string tabs =
      R"([{"name":"One","kind":"text","paragraphs":[{"level":1,"text":"\u201cChapter\u201d \"one\""},)"
      R"({"level":0,"text":"A line\\ with a tab\t and more"}]}])";
  const std::string save =
      R"({"cmd":"saveworking","project":"/p","copy":{"head":null,"saved_ms":5,"tabs":)" + tabs + "}}";
  const std::string checkpoint = R"({"project":"/p","note":"n","tabs":)" + tabs + R"(,"cmd":"checkpoint"})";
  for (const std::string& req : {save, checkpoint}) {
    // A "req" nested inside an earlier member must not be taken for the top-level one, which comes
    // last.
    Call c = decode_call(invoke("api", R"({"other":[1,{"req":2}],"req":)" + req + "}"));
    auto* a = std::get_if<ApiCall>(&c);
    // decoded is filled only for these whole-project requests.
    ASSERT_TRUE(a && a->decoded) << req << ": " << refusal(c);
    // Both sides go through to_json, comparing the direct decoding with request::decode of the
    // parsed value.
    EXPECT_EQ(kestle::request::to_json(*a->decoded),
              kestle::request::to_json(kestle::request::decode(json::parse(req))));
  }

  // A member given twice, a checkpoint without tabs, and a doubled cmd all leave decoded empty.
  // req then equals what json::parse makes of the text, which keeps the last duplicate.
  const std::string twice = R"({"cmd":"checkpoint","project":"/p","note":"a","note":"b","tabs":)" + tabs + "}";
  const std::string faulty = R"({"cmd":"checkpoint","project":"/p","note":"n"})";
  for (const std::string& req : {std::string(R"({"cmd":"projects"})"), twice, faulty,
                                 std::string(R"({"cmd":"saveworking","cmd":"projects"})")}) {
    Call c = decode_call(invoke("api", R"({"req":)" + req + "}"));
    auto* a = std::get_if<ApiCall>(&c);
    ASSERT_TRUE(a) << req << ": " << refusal(c);
    EXPECT_FALSE(a->decoded) << req;
    EXPECT_EQ(a->req, json::parse(req)) << req;
  }
  // The arguments named twice: the values' road reads the message, and keeps the last.
  const std::string message = R"({"kind":"invoke","cmd":"api","args":)" + json(R"({"req":)" + save + "}").dump() +
                              R"(,"args":)" + json(R"({"req":{"cmd":"projects"}})").dump() + "}";
  // The second "args" wins, so req is the projects request and nothing is decoded directly.
  Call c = decode_call(message);
  auto* a = std::get_if<ApiCall>(&c);
  ASSERT_TRUE(a) << refusal(c);
  EXPECT_FALSE(a->decoded);
  EXPECT_EQ(a->req, json::parse(R"({"cmd":"projects"})"));
}

TEST(Bridge, Refusals) {
  // The same text answers an absent key, a wrongly named key, an array and null.
  const std::string missing = "invalid args `req` for command `api`: command api missing required key req";
  // Command names match exactly. Case and a trailing blank both matter, and the refusal quotes the
  // name as it was sent.
  const std::pair<std::string, std::string> cases[] = {
      {invoke("foo", "{}"), "Command foo not found"},
      {invoke("API", R"({"req":{}})"), "Command API not found"},
      {invoke("api ", R"({"req":{}})"), "Command api  not found"},
      {invoke("Api", R"({"req":{}})"), "Command Api not found"},
      {invoke("plugin:dialog|message", "{}"), "Command plugin:dialog|message not found"},
      {invoke("api", "{}"), missing},
      {invoke("api", R"({"request":{}})"), missing},
      {invoke("api", "[1]"), missing},
      {invoke("api", "null"), missing},
      {invoke("api", "{"), "invalid args `req` for command `api`: the arguments are not valid JSON"},
      {"not json", "the call could not be read"},
      {R"({"kind":"invoke","args":"{}"})", "the call could not be read"},
      {R"({"kind":"evaluate"})", "the call could not be read"},
  };
  // The last three messages cannot be read as calls at all: not JSON, no cmd, or an unknown kind.
  for (const auto& [message, text] : cases) EXPECT_EQ(refusal(decode_call(message)), text) << message;
}

TEST(Bridge, OpenOptions) {
  // The open call's options also travel as a JSON text.
  auto open = [](const std::string& options) {
    return decode_call(json{{"id", 2}, {"kind", "open"}, {"options", options}}.dump());
  };
  // The unknown member is ignored, and multiple defaults to false when absent.
  Call c = open(R"({"directory":true,"title":"Open a project folder","defaultPath":"/home/a",
                    "filters":[{"name":"Word","extensions":["docx"]}],"unknown":5})");
  auto* o = std::get_if<OpenCall>(&c);
  ASSERT_TRUE(o) << refusal(c);
  EXPECT_TRUE(o->directory);
  EXPECT_FALSE(o->multiple);
  EXPECT_EQ(o->title, "Open a project folder");
  EXPECT_EQ(o->default_path, "/home/a");
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].extensions, std::vector<std::string>{"docx"});

  // Null options and a null title are both accepted. A member of the wrong kind is refused with a
  // text that names it.
  EXPECT_TRUE(std::get_if<OpenCall>(&(c = open("null"))));
  EXPECT_TRUE(std::get_if<OpenCall>(&(c = open(R"({"title":null})"))));
  EXPECT_EQ(refusal(open(R"({"title":3})")), "invalid args `options` for command `open`: `title` must be a string");
  EXPECT_EQ(refusal(open(R"({"multiple":"yes"})")),
            "invalid args `options` for command `open`: `multiple` must be true or false");
  EXPECT_EQ(refusal(open(R"({"filters":[{"name":"x","extensions":[1]}]})")),
            "invalid args `options` for command `open`: each filter needs a `name` and a list of `extensions`");
}

TEST(Bridge, AnswersAreOneJsonText) {
  // Every answer is one JSON object holding ok with either value or error.
  EXPECT_EQ(json::parse(resolve_text(json::array())), json::parse(R"({"ok":true,"value":[]})"));
  EXPECT_EQ(json::parse(resolve_text(nullptr)), json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(json::parse(reject_text("a \"quoted\" name")), (json{{"ok", false}, {"error", "a \"quoted\" name"}}));
  // Bytes that are not UTF-8 never stop an answer.
  EXPECT_NO_THROW(json::parse(resolve_text(json("bad \xff byte"))));
  EXPECT_NO_THROW(json::parse(reject_text("bad \xff byte")));
  // Nor do parts a reply keeps as text, beside them or not.
  const json kept = kestle::util::json::compact_node({R"({"title":"Chapter"})"});
  EXPECT_EQ(json::parse(resolve_text(json::array({kept}))),
            json::parse(R"({"ok":true,"value":[{"title":"Chapter"}]})"));
  EXPECT_EQ(json::parse(resolve_text(json::array({kept, "bad \xff byte"})))["value"][0],
            json::parse(R"({"title":"Chapter"})"));
}

TEST(Bridge, EventScriptQuotesThePayload) {
  // The payload holds an apostrophe, double quotes and a closing script tag.
  std::string s = event_script("menu", "it's \"x\"</script>");
  EXPECT_EQ(s.find("it's \"x\""), std::string::npos);  // only ever inside a quoted string literal
  // The detail is a string literal holding JSON text, so it is parsed twice. The 8 skips the
  // length of "detail: ".
  auto start = s.find("detail: ") + 8;
  auto end = s.rfind("}));");
  json detail = json::parse(json::parse(s.substr(start, end - start)).get<std::string>());
  EXPECT_EQ(detail, (json{{"event", "menu"}, {"payload", "it's \"x\"</script>"}}));
}

TEST(Bridge, AppAddresses) {
  // Only the kestle scheme with the host exactly "app" counts, also under blob:. A longer host,
  // user info, a port, another host or scheme, and the empty string are all refused.
  const std::pair<const char*, bool> cases[] = {
      {"kestle://app/index.html", true},
      {"kestle://app/index.html?project=%2Fhome%2Fa", true},
      {"kestle://app", true},
      {"blob:kestle://app/5e1c-77", true},
      {"kestle://app.example.com/", false},
      {"kestle://app@evil/", false},
      {"kestle://app:80/", false},
      {"kestle://other/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [uri, ours] : cases) EXPECT_EQ(is_app_address(uri), ours) << uri;
}
