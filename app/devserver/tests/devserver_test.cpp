// Starts the real kestle-devserver on a free port and talks HTTP to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api/main.hpp"
#include "base/util_json.hpp"
#include "launch.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so a nested path such as ui/assets/font.woff2 needs one call;
// the temporary stream is flushed and closed when the statement ends.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A ten-second receive limit, so that read_all gives up on a server that never closes instead of
  // hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take fewer bytes than offered. MSG_NOSIGNAL keeps a write to a connection
// the server has already closed, such as a cut-off trickling client, from raising SIGPIPE in the
// test process. It stops silently on an error or a zero write.
void send_all(int fd, const std::string& text) {
  for (std::size_t off = 0; off < text.size();) {
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes or the receive limit runs out. It ends after one reply because the
// server answers one request per connection and most requests also ask for Connection: close.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

struct RawAnswer {
  int status = 0;
  std::string body;
};

// The status is the number after "HTTP/1.x ". In "HTTP/1.1 403 Forbidden" it starts at offset 9,
// and atoi stops at the following space, giving 403. The body is every byte after the first blank
// line, taken as is. Empty text gives status 0 and an empty body.
RawAnswer parse_answer(const std::string& text) {
  RawAnswer a;
  if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 9) a.status = std::atoi(text.c_str() + 9);
  auto end = text.find("\r\n\r\n");
  if (end != std::string::npos) a.body = text.substr(end + 4);
  return a;
}

// One request written byte for byte, so that headers a client library would fix stay as written.
RawAnswer raw(int port, const std::string& request) {
  // A failed connection yields the default RawAnswer with status 0, so the caller's status
  // expectation reports it.
  int fd = connect_to(port);
  if (fd < 0) return {};
  send_all(fd, request);
  std::string text = read_all(fd);
  ::close(fd);
  return parse_answer(text);
}

// One server process serves the whole suite. The static members hold its folder, pid, port and
// token for every test, and SetUpTestSuite and TearDownTestSuite start and stop it once.
class DevServer : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static inline pid_t pid = -1;
  static inline int port = 0;
  static inline std::string token;

  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "kestle-devserver-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in tmpl's own buffer, so tmpl then names the folder it
    // created.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    write_file(dir / "ui/index.html", "<!doctype html><title>page</title>");
    write_file(dir / "ui/app.js", "console.log(1);");
    write_file(dir / "ui/assets/font.woff2", "wOF2");
    // The secret lies beside ui, not in it. Several tests check that its text never appears in an
    // answer.
    write_file(dir / "secret.txt", "the secret outside");
    // link.txt sits inside ui but resolves to the secret outside it. The server's canonical-path
    // containment check, not its ".." test, must refuse it.
    fs::create_symlink(dir / "secret.txt", dir / "ui/link.txt");
    fs::create_directories(dir / "home");
    // The server and the in-process comparison below see the same projects folder.
    ::setenv("KESTLE_HOME", (dir / "home").c_str(), 1);

    // The server gets the ui folder as its served folder. Whatever started.line holds is streamed
    // into the assertion messages, so a failed start shows it.
    const kestle::devserver::Started started = kestle::devserver::launch(KESTLE_DEVSERVER, dir / "ui");
    pid = started.pid;
    port = started.port;
    token = started.token;
    ASSERT_GT(port, 0) << started.line;
    // 64 characters: the server's 32 random bytes, each written as two hex digits.
    ASSERT_EQ(token.size(), 64u) << started.line;
  }

  static void TearDownTestSuite() {
    // SIGTERM followed by waitpid reaps the child, so no server outlives the suite. remove_all
    // takes an error_code so that teardown never throws.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // Every request from this client carries the bearer token. Tests of the token itself, or of
  // headers the library would rewrite, use raw instead.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);  // a loaded machine may take long over the largest comparisons
    c.set_default_headers({{"Authorization", "Bearer " + token}});
    return c;
  }

  // Ends with CRLF so it can be joined straight into a raw header block.
  std::string bearer() const { return "Authorization: Bearer " + token + "\r\n"; }

  // A command posted as a script posts it: with the token, unless other headers stand in for it.
  std::string post_text(const std::string& cmd, const std::string& body, const std::string& extra_headers = "",
                        const std::string& type = "application/json") const {
    // extra_headers replaces the bearer line instead of adding to it, so a case that passes its
    // own headers must include bearer() if it wants the token. For example, post_text("projects",
    // "{}") declares Content-Length: 2.
    return "POST /api/" + cmd + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           (extra_headers.empty() ? bearer() : extra_headers) + "Connection: close\r\n\r\n" + body;
  }
};

// What the server must answer for a request, worked out by calling the core directly.
struct Expected {
  int status;
  std::string type;
  std::string body;
};

// The content type is matched by prefix, so a want of "text/plain" accepts the "text/plain;
// charset=utf-8" the server sets.
void expect_answer(const httplib::Result& res, const Expected& want) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, want.status);
  EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(want.type)) << res->get_header_value("Content-Type");
  EXPECT_EQ(res->body, want.body);
}

// Runs the command in this process through the same run_request, http_status and dump the server
// uses, so a served body must match byte for byte.
Expected core_answer(const std::string& cmd, nlohmann::json fields) {
  fields["cmd"] = cmd;
  auto out = kestle::main::run_request(std::move(fields));
  if (out.ok()) return {200, "application/json", kestle::util::json::dump(*out.reply)};
  return {kestle::main::http_status(out), "text/plain", out.error};
}

TEST_F(DevServer, PostsReachTheCoreWithTheCommandFromThePath) {
  struct Case {
    std::string cmd, body;
    nlohmann::json fields;
  } cases[] = {
      {"projects", "{}", nlohmann::json::object()},
      {"projects", "", nlohmann::json::object()},  // a command without fields may post nothing
      {"canonical", R"({"paragraphs":[]})", {{"paragraphs", nlohmann::json::array()}}},
      {"projects", R"({"cmd":"log"})", nlohmann::json::object()},  // the path names the command
      {"nosuchcommand", R"({"a":1})", {{"a", 1}}},
  };
  auto c = client();
  // Among the cases, an empty body stands for an empty object, a "cmd" field in the body is
  // overwritten by the path's command, and an unknown command still reaches the core, whose own
  // answer is expected.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cmd + " " + k.body);
    expect_answer(c.Post(("/api/" + k.cmd).c_str(), k.body, "application/json"), core_answer(k.cmd, k.fields));
  }
}

TEST_F(DevServer, AFailureAnswersWithTheStatusOfItsKindAndTheCoresText) {
  const std::string project = (dir / "home" / "kinds").string();
  const kestle::store::Store store = kestle::store::open(project);
  // Stores text that is no manifest, so restoring its id meets damaged data.
  const std::string damaged = kestle::store::put(store, "this is no manifest");
  const std::string absent(64, '0');
  struct Case {
    std::string cmd;
    nlohmann::json fields;
    int status;
  } cases[] = {
      {"restore", {{"project", 1}, {"id", absent}}, 400},         // does not decode
      {"newproject", {{"name", "   "}}, 400},                     // refused
      {"restore", {{"project", project}, {"id", absent}}, 404},   // no such state
      {"restore", {{"project", project}, {"id", damaged}}, 500},  // damaged data
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cmd + " " + k.fields.dump());
    const Expected want = core_answer(k.cmd, k.fields);
    // Makes sure the core itself fails, so that each case tests a failure path and not a success.
    ASSERT_NE(want.status, 200);
    expect_answer(c.Post(("/api/" + k.cmd).c_str(), k.fields.dump(), "application/json"),
                  {k.status, "text/plain", want.body});
  }
}

TEST_F(DevServer, BodiesThatAreNotAnObjectOfFieldsAreRefused) {
  auto c = client();
  // "{not json" fails to parse, while the array and the number parse but are not objects. Both
  // refusals begin with "the request body".
  for (std::string body : {"{not json", "[\"projects\"]", "42"}) {
    SCOPED_TRACE(body);
    auto res = c.Post("/api/projects", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find("the request body"), std::string::npos) << res->body;
  }
}

TEST_F(DevServer, RequestsFromElsewhereAreRefused) {
  const std::string p = std::to_string(port);
  const std::string json = "{}";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"foreign host",
       "POST /api/projects HTTP/1.1\r\nHost: evil.example:" + p +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
       403},
      {"foreign host on a GET", "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 403},
      {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n", 403},
      {"no port", "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 403},
      {"no host", "GET / HTTP/1.0\r\n\r\n", 403},
      {"two hosts", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 403},
      {"foreign origin", post_text("projects", json, "Origin: http://evil.example\r\n" + bearer()), 403},
      {"opaque origin", post_text("projects", json, "Origin: null\r\n" + bearer()), 403},
      {"other scheme", post_text("projects", json, "Origin: https://127.0.0.1:" + p + "\r\n" + bearer()), 403},
      {"other port", post_text("projects", json, "Origin: http://127.0.0.1:1\r\n" + bearer()), 403},
      {"plain text", post_text("projects", json, "", "text/plain"), 415},
      {"form post", post_text("projects", "a=1", "", "application/x-www-form-urlencoded"), 415},
      {"json lookalike", post_text("projects", json, "", "application/jsonx"), 415},
      {"no content type",
       "POST /api/projects HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 415},
      // Refused on the declared length alone; nothing of the body is sent.
      {"too large",
       "POST /api/projects HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Type: application/json\r\nContent-Length: 268435457\r\n\r\n",
       413},
  };
  // Every case goes out byte for byte, so duplicated headers, "Origin: null" and a missing
  // Content-Type reach the server as written. Every refusal's text starts with "refused: ". The
  // "too large" length is 256 MiB plus one byte (268435456 + 1), so it is refused on the declared
  // length alone.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    RawAnswer a = raw(port, k.request);
    EXPECT_EQ(a.status, k.status) << a.body;
    EXPECT_EQ(a.body.rfind("refused: ", 0), 0u) << a.body;
  }
}

TEST_F(DevServer, TheServersOwnPageIsAnsweredUnderEitherLoopbackName) {
  const std::string p = std::to_string(port);
  Expected want = core_answer("projects", nlohmann::json::object());
  for (const std::string name : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(name);
    // Host and Origin name the same loopback name and port, and the content type carries a charset
    // parameter, which the server strips before comparing.
    RawAnswer a = raw(port, "POST /api/projects HTTP/1.1\r\nHost: " + name + ":" + p + "\r\nOrigin: http://" + name +
                                ":" + p + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n" +
                                bearer() + "Connection: close\r\n\r\n{}");
    EXPECT_EQ(a.status, want.status);
    EXPECT_EQ(a.body, want.body);
  }
}

// Compressing over loopback only costs time (seconds for a novel under brotli): every answer goes as it is,
// whatever encodings the browser offers.
TEST_F(DevServer, AnswersAreNotCompressed) {
  const std::string offer = "Accept-Encoding: gzip, deflate, br, zstd\r\n";
  // The server drops Accept-Encoding before answering. Both bodies are compared as raw bytes, so
  // any compressed answer would fail to match.
  RawAnswer api = raw(port, post_text("projects", "{}", offer + bearer()));
  EXPECT_EQ(api.status, 200);
  EXPECT_EQ(api.body, core_answer("projects", nlohmann::json::object()).body);
  RawAnswer file = raw(port, "GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n" + offer + "Connection: close\r\n\r\n");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "console.log(1);");
}

TEST_F(DevServer, ServesTheFilesOfTheUiFolder) {
  struct Case {
    const char* path;
    Expected want;
  } cases[] = {
      {"/", {200, "text/html", "<!doctype html><title>page</title>"}},
      {"/?project=%2Fsome%2Ffolder", {200, "text/html", "<!doctype html><title>page</title>"}},
      {"/app.js", {200, "text/javascript", "console.log(1);"}},
      {"/assets/font.woff2", {200, "font/woff2", "wOF2"}},
      {"/missing.js", {404, "text/plain", "not found: /missing.js"}},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    expect_answer(c.Get(k.path), k.want);
  }
}

TEST_F(DevServer, PathsOutOfTheUiFolderAreRefused) {
  for (const char* path :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/../../secret.txt", "/..%2fsecret.txt", "/link.txt"}) {
    SCOPED_TRACE(path);
    RawAnswer a =
        raw(port, std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body.find("secret outside"), std::string::npos);
  }
}

TEST_F(DevServer, ARequestInFlightDoesNotHoldUpOthers) {
  // The first request is left half-sent while others are answered; then it completes too.
  const std::string body = R"({"paragraphs":[]})";
  const std::string whole = post_text("canonical", body);
  int slow = connect_to(port);
  ASSERT_GE(slow, 0);
  // Holds back the last five bytes of the body, so the server's worker for this connection waits
  // mid-body. The rest must arrive within the server's two-second read limit, or the connection is
  // cut instead of answered.
  send_all(slow, whole.substr(0, whole.size() - 5));

  Expected want = core_answer("projects", nlohmann::json::object());
  std::vector<std::future<std::string>> others;
  for (int i = 0; i < 4; ++i) {
    // std::launch::async runs the four posts on threads of their own, so they reach the server
    // while the slow request is still open.
    others.push_back(std::async(std::launch::async, [this] {
      auto res = client().Post("/api/projects", "{}", "application/json");
      return res ? res->body : std::string("no answer");
    }));
  }
  for (auto& f : others) EXPECT_EQ(f.get(), want.body);

  // Completing the body lets the held request finish. Its answer must equal the core's answer for
  // the same command.
  send_all(slow, whole.substr(whole.size() - 5));
  RawAnswer a = parse_answer(read_all(slow));
  ::close(slow);
  Expected first = core_answer("canonical", nlohmann::json::parse(body));
  EXPECT_EQ(a.status, first.status);
  EXPECT_EQ(a.body, first.body);
}

// Two saved states of a long manuscript, the second rewriting every paragraph of the first, so
// that comparing them takes real work. Their ids, earlier first.
std::pair<std::string, std::string> rewritten_states(const std::string& project, int paragraphs) {
  // Both texts get a chapter heading every 50 paragraphs, at i = 0, 50, 100 and so on, so 3000
  // paragraphs carry 60 identical headings. Each paragraph line differs between the two texts.
  std::string before, after;
  for (int i = 0; i < paragraphs; ++i) {
    const std::string n = std::to_string(i);
    if (i % 50 == 0) {
      before += "# Chapter " + n + "\n";
      after += "# Chapter " + n + "\n";
    }
    before += "Paragraph " + n + " tells how the quick brown fox jumped over the lazy dog at " + n + ".\n";
    after += "Paragraph " + n + " tells how a quick red fox leapt over the sleeping dog at " + n + ".\n";
  }
  using kestle::checkpoint::TabToSave;
  kestle::checkpoint::SaveOptions options;
  const std::string a = kestle::checkpoint::save(project, std::vector<TabToSave>{{"One", "text", before}}, options).id;
  // The second state is saved as a child of the first. Its id is the pair's second member.
  options.parent = a;
  return {a, kestle::checkpoint::save(project, std::vector<TabToSave>{{"One", "text", after}}, options).id};
}

TEST_F(DevServer, TheWritingScreensCommandsWorkOverHttp) {
  auto c = client();
  auto post = [&](const std::string& cmd, const nlohmann::json& fields) {
    auto res = c.Post(("/api/" + cmd).c_str(), kestle::util::json::dump(fields), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res ? res->status : 0, 200) << (res ? res->body : "no answer");
    return res ? nlohmann::json::parse(res->body) : nlohmann::json();
  };

  const nlohmann::json made = post("newproject", {{"name", "Over the Wire"}});
  const std::string project = made.at("path");
  EXPECT_EQ(made.at("name"), "Over the Wire");
  bool listed = false;
  // Passes if any listed project equals exactly the object newproject answered.
  for (const auto& p : post("projects", nlohmann::json::object())) listed = listed || p == made;
  EXPECT_TRUE(listed);

  const nlohmann::json copy = {{"head", nullptr},
                               {"saved_ms", 1700000000000u},
                               {"tabs", {{{"name", "One"}, {"paragraphs", nlohmann::json::array()}}}}};
  // saveworking answers only with the saved time. working must then return the saved copy
  // unchanged.
  EXPECT_EQ(post("saveworking", {{"project", project}, {"copy", copy}}),
            (nlohmann::json{{"saved_ms", 1700000000000u}}));
  EXPECT_EQ(post("working", {{"project", project}}), copy);

  const auto [a, b] = rewritten_states(project, 3000);
  const nlohmann::json diff = {{"project", project}, {"from", a}, {"to", b}, {"all_words", true}};
  const nlohmann::json compared = post("diff", diff);
  // Each of the 3000 paragraphs was rewritten, so all of them count as changed. The next line also
  // checks the same diff byte for byte against the core.
  EXPECT_EQ(compared.at("tabs").at(0).at("summary").at("paragraphs_changed"), 3000);
  expect_answer(c.Post("/api/diff", kestle::util::json::dump(diff), "application/json"), core_answer("diff", diff));

  // A working comparison that lacks the tab it belongs to is refused by the core with a 400 and
  // its text.
  nlohmann::json unsaved = {{"project", project}, {"from", a}, {"working", nlohmann::json::array()}};
  expect_answer(c.Post("/api/diff", kestle::util::json::dump(unsaved), "application/json"),
                {400, "text/plain", "comparing against unsaved text needs the tab it belongs to"});
}

TEST_F(DevServer, TwoSlowRequestsAreInFlightTogetherAndBothAnswered) {
  const std::string project = (dir / "home" / "slow").string();
  // 20000 paragraphs make each diff take long enough for the two requests to overlap.
  const auto [a, b] = rewritten_states(project, 20000);
  const nlohmann::json diff = {{"project", project}, {"from", a}, {"to", b}, {"all_words", true}};
  const std::string body = kestle::util::json::dump(diff);

  using Clock = std::chrono::steady_clock;
  struct Timed {
    Clock::time_point sent, answered;
    int status = 0;
    std::string body;
  };
  auto send = [&] {
    Timed t;
    t.sent = Clock::now();
    auto res = client().Post("/api/diff", body, "application/json");
    t.answered = Clock::now();
    if (res) {
      t.status = res->status;
      t.body = res->body;
    }
    return t;
  };
  auto first = std::async(std::launch::async, send);
  auto second = std::async(std::launch::async, send);
  const Timed one = first.get(), two = second.get();

  const Expected want = core_answer("diff", diff);
  for (const Timed* t : {&one, &two}) {
    EXPECT_EQ(t->status, 200);
    EXPECT_EQ(t->body, want.body);
  }
  // Each was sent before the other was answered: both were in flight at once.
  EXPECT_LT(one.sent, two.answered);
  EXPECT_LT(two.sent, one.answered);
}

}  // namespace

namespace {

TEST_F(DevServer, CommandsNeedTheServersToken) {
  const std::string json = "{}";
  const Expected want = core_answer("projects", nlohmann::json::object());
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } cases[] = {
      {"no token", "X-Nothing: 1\r\n", 403},
      {"another token", "Authorization: Bearer " + std::string(64, '0') + "\r\n", 403},
      {"a token cut short", "Authorization: Bearer " + token.substr(0, 63) + "\r\n", 403},
      {"the page's cookie", "Cookie: other=1; kestle_token=" + token + "\r\n", 200},
      {"a script's bearer", "Authorization: bearer " + token + "\r\n", 200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case's headers replace the bearer line. A lowercase "bearer" is accepted because the
    // server lowers the scheme before comparing. The cookie is found after other cookies once the
    // leading space is trimmed. A token one character short fails on length alone.
    RawAnswer a = raw(port, post_text("projects", json, k.headers));
    EXPECT_EQ(a.status, k.status) << a.body;
    if (k.status == 200) {
      EXPECT_EQ(a.body, want.body);
    }
  }
  // The page opened at the printed address is given the token; any other page is not.
  httplib::Client c("127.0.0.1", port);
  auto page = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Set-Cookie"), "kestle_token=" + token + "; Path=/; SameSite=Strict; HttpOnly");
  for (const std::string path : {"/", "/?token=wrong"}) {
    auto plain = c.Get(path.c_str());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Set-Cookie")) << path;
  }
}

TEST_F(DevServer, BodiesAreTakenOnlyAsSentAndFramedOneWay) {
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } cases[] = {
      {"gzip", "Content-Encoding: gzip\r\n", 415},
      {"deflate", "Content-Encoding: deflate\r\n", 415},
      {"two lengths", "Content-Length: 2\r\n", 400},
      {"length and chunks", "Transfer-Encoding: chunked\r\n", 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each extra header adds to the ones post_text writes itself. "Content-Length: 2" therefore
    // makes two lengths, and "Transfer-Encoding: chunked" joins the existing length.
    RawAnswer a = raw(port, post_text("projects", "{}", k.headers + bearer()));
    EXPECT_EQ(a.status, k.status) << a.body;
    EXPECT_EQ(a.body.rfind("refused: ", 0), 0u) << a.body;
  }
}

TEST_F(DevServer, ClientsThatTrickleTheirHeadersDoNotBlockOthers) {
  // More trickling clients than the server has workers, each sending one header line every 3 s.
  std::vector<int> slow;
  // Each connection sends only a request line and a Host line, leaving the server waiting for more
  // headers.
  for (int i = 0; i < 48; ++i) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_all(fd, "POST /api/projects HTTP/1.1\r\nHost: " + host() + "\r\n");
    slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      // Waits 3 s in 100 ms steps, so a set stop is seen quickly and join does not wait out a
      // whole interval. A line every 3 s is slower than the server's two-second read limit.
      for (int k = 0; k < 30 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int fd : slow) send_all(fd, "X-Slow: 1\r\n");
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto c = client();
  c.set_read_timeout(30, 0);
  auto res = c.Post("/api/projects", "{}", "application/json");
  const auto waited = std::chrono::steady_clock::now() - start;
  stop = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Twenty seconds leaves room for a loaded machine while still failing if the trickling clients
  // held every worker.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
