// The report exchange against a small report server on 127.0.0.1 run by the test itself.
#include "api/report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/util.hpp"
#include "base/util_json.hpp"

namespace {

using namespace kestle;
using ::testing::HasSubstr;

// Leading zero bits of a digest given as hexadecimal text.
unsigned zero_bits_of_hex(const std::string& hex) {
  // Each leading '0' digit adds 4 bits. The first nonzero digit then adds 3, 2, 1 or 0 bits for
  // values 1, 2–3, 4–7 and 8–15. For example, "01a…" gives 4 + 3 = 7. Only lower-case hex digits
  // are read correctly.
  unsigned bits = 0;
  for (char c : hex) {
    const int v = c <= '9' ? c - '0' : c - 'a' + 10;
    if (v != 0) return bits + (v >= 8 ? 0 : v >= 4 ? 1 : v >= 2 ? 2 : 3);
    bits += 4;
  }
  return bits;
}

// Describes what the test server sends back for one endpoint. A test can change it under the mutex
// between calls.
struct Answer {
  int status = 200;
  std::string body;
  std::string location;  // sent as a Location header when set
};

// The server runs on its own thread. The mutex guards the answers, the count of challenges asked
// and the recorded posts, which both the handlers and the tests touch.
class ReportServer : public ::testing::Test {
 protected:
  httplib::Server server;
  std::thread thread;
  int port = 0;

  std::mutex mutex;
  // By default the client has to find a nonce whose digest begins with 8 zero bits.
  Answer challenge{200, R"({"challenge":"c-123","difficulty":8})"};
  Answer receipt{200, R"({"received":"R-42"})"};
  int challenges_asked = 0;
  std::vector<std::string> posted;
  std::vector<std::string> posted_types;

  void SetUp() override {
    auto send = [](const Answer& a, httplib::Response& res) {
      res.status = a.status;
      if (!a.location.empty()) res.set_header("Location", a.location);
      res.set_content(a.body, "application/json");
    };
    // Counts each challenge request, so a test can check how often the server was contacted.
    server.Get("/report/challenge", [this, send](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      ++challenges_asked;
      send(challenge, res);
    });
    // This is the target of the redirect case. It would answer with a workable challenge if
    // redirects were followed.
    server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"challenge":"moved","difficulty":0})", "application/json");
    });
    // Records each posted body and its Content-Type for the tests to check afterwards.
    server.Post("/report", [this, send](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      posted.push_back(req.body);
      posted_types.push_back(req.get_header_value("Content-Type"));
      send(receipt, res);
    });
    // Binds to a free port on loopback and returns the port chosen, or a value of 0 or less on
    // failure.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only reaches a server that has started running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Points KESTLE_REPORT_URL at this server, so report::send_report talks to it.
    use_address(base() + "/report/");  // trailing "/" is dropped
  }

  // Stops the server before joining its thread, because listen only returns after stop.
  void TearDown() override {
    server.stop();
    thread.join();
    ::unsetenv("KESTLE_REPORT_URL");
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  static void use_address(const std::string& url) { ::setenv("KESTLE_REPORT_URL", url.c_str(), 1); }

  // The author-facing text of a failed send, or "received {receipt}".
  static std::string outcome(std::string_view report = "report", std::string_view reply = "") {
    try {
      return "received " + report::send_report(report, reply);
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Other);
      return e.what();
    }
  }
};

TEST_F(ReportServer, SendsTheReportWithTheFirstNonceThatMeetsTheDifficulty) {
  // The reply address is sent trimmed of blanks, including the no-break space, while the report
  // text is posted exactly as given.
  const auto reply = report::sendreport_reply("  It crashed.\n", " \u00a0me@example.org\t\n");
  EXPECT_EQ(reply, nlohmann::json({{"received", "R-42"}}));

  std::uint64_t nonce = 0;
  while (zero_bits_of_hex(util::sha256_hex("c-123:" + std::to_string(nonce))) < 8) ++nonce;
  std::lock_guard lock(mutex);
  EXPECT_EQ(challenges_asked, 1);
  ASSERT_EQ(posted.size(), 1u);
  // The posted JSON lists its keys in alphabetical order.
  EXPECT_EQ(posted[0], R"({"challenge":"c-123","nonce":")" + std::to_string(nonce) +
                           R"(","reply":"me@example.org","report":"  It crashed.\n"})");
  EXPECT_EQ(posted_types[0], "application/json");
}

TEST_F(ReportServer, DifficultyIsAnIntegerFromZeroToTwentySix) {
  // 99 is held at 26. Anything that is not a whole number from 0 to 26 written as an integer gives
  // 22, including -1, 2.5, 8.0, "8" and a missing field.
  const std::pair<const char*, unsigned> cases[] = {
      {R"({"challenge":"c","difficulty":8})", 8},    {R"({"challenge":"c","difficulty":0})", 0},
      {R"({"challenge":"c","difficulty":99})", 26},  {R"({"challenge":"c","difficulty":-1})", 22},
      {R"({"challenge":"c","difficulty":2.5})", 22}, {R"({"challenge":"c","difficulty":8.0})", 22},
      {R"({"challenge":"c","difficulty":"8"})", 22}, {R"({"challenge":"c"})", 22},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(report::difficulty_of(util::json::parse(text)), want) << text;
  }
  // Difficulty 0 needs no work, so the first nonce, 0, is returned.
  EXPECT_EQ(report::find_nonce("anything", 0), 0u);
  const std::uint64_t n = report::find_nonce("c-123", 12);
  EXPECT_GE(zero_bits_of_hex(util::sha256_hex("c-123:" + std::to_string(n))), 12u);
}

TEST_F(ReportServer, EachAnswerToTheReportHasItsText) {
  const struct {
    int status;
    std::string body, want;
  } cases[] = {
      {200, R"({"received":"R-7"})", "received R-7"},
      {200, "<html>thanks</html>", "the report server's answer was unreadable"},
      {200, R"({"received":7})", "the report server's answer was unreadable"},
      {400, R"({"error":"the nonce does not solve the challenge"})",
       "the report server could not read it: the nonce does not solve the challenge"},
      {400, "", "the report server could not read it: it was refused"},
      {413, "", "the report is too long to send — shorten it, or save it as a file"},
      {429, R"({"error":"slow down"})",
       "too many reports from this connection just now — try again in an hour, or save it as a file"},
      {503, "", "the report server has had all it can take today — save it as a file, and send it tomorrow"},
      {500, R"({"error":"disk full"})", "the report was not accepted (500): disk full"},
      {500, "", "the report was not accepted (500)"},
      {302, "", "the report was not accepted (302)"},
  };
  for (const auto& k : cases) {
    {
      std::lock_guard lock(mutex);
      // Only the 302 case carries a Location header, which points back at /report, and it is still
      // reported as not accepted.
      receipt = {k.status, k.body, k.status == 302 ? base() + "/report" : ""};
    }
    EXPECT_EQ(outcome(), k.want) << k.status << " " << k.body;
  }
}

TEST_F(ReportServer, AChallengeThatCannotBeWorkedStopsBeforeTheReportIsSent) {
  // 2 << 20 is 2,097,152 bytes of padding, twice the mebibyte after which the challenge is cut
  // off.
  const std::string huge = R"({"challenge":"c","padding":")" + std::string(2 << 20, 'x') + R"("})";
  const struct {
    Answer challenge;
    std::string want;
  } cases[] = {
      {{404, "no"}, "the report server is not answering properly (404); the report is still here to copy or save"},
      // Redirects are not followed, even to a server that would answer.
      {{302, "", "/elsewhere"},
       "the report server is not answering properly (302); the report is still here to copy or save"},
      {{200, "challenge: c"}, "the report server sent something unreadable"},
      {{200, huge}, "the report server sent something unreadable"},  // cut off at a mebibyte
      {{200, R"({"nonce":"c"})"}, "the report server sent no challenge"},
      {{200, R"({"challenge":5})"}, "the report server sent no challenge"},
      {{200, R"(["c"])"}, "the report server sent no challenge"},
  };
  for (const auto& k : cases) {
    {
      std::lock_guard lock(mutex);
      challenge = k.challenge;
    }
    EXPECT_EQ(outcome(), k.want) << k.challenge.body.substr(0, 40);
  }
  std::lock_guard lock(mutex);
  // No failed challenge led to a post.
  EXPECT_TRUE(posted.empty());
}

TEST_F(ReportServer, OnlyHttpsOrALoopbackServerIsContacted) {
  const std::string https = "reports are only ever sent over HTTPS";
  const std::string offline = "could not reach the report server — is this machine online?";
  // A port that was free a moment ago and has nobody listening.
  int closed_port = 0;
  {
    // Binding with port 0 lets the system pick a free loopback port. getsockname reads the port
    // chosen, and closing the socket leaves nobody listening there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    closed_port = ntohs(addr.sin_port);
    ::close(fd);
  }
  // Plain http is accepted only for a loopback host with an explicit port. A userinfo trick that
  // ends at example.org is still a remote host and is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"http://example.org/report", https},
      {"", https},  // set but empty still replaces the built-in address
      {"ftp://127.0.0.1:" + std::to_string(port) + "/report", https},
      {"http://127.0.0.1/report", https},  // a local server needs its port
      {"http://127.0.0.1:" + std::to_string(port) + "@example.org/report", https},
      {"http://localhost:" + std::to_string(port) + "/report", "received R-42"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/report", offline},
  };
  for (const auto& [url, want] : cases) {
    use_address(url);
    EXPECT_EQ(outcome(), want) << url;
  }
  std::lock_guard lock(mutex);
  // Every other case was refused before any connection, and the closed port never reached this
  // server.
  EXPECT_EQ(challenges_asked, 1);  // only the localhost address was contacted
}

TEST_F(ReportServer, TheAddressComesFromTheEnvironmentWhenItIsReadable) {
  // Trailing slashes are trimmed however many there are.
  use_address("https://reports.example.org/report///");
  EXPECT_EQ(report::server_address(), "https://reports.example.org/report");
  ::unsetenv("KESTLE_REPORT_URL");
  const std::string built_in = report::server_address();
  EXPECT_TRUE(built_in.starts_with("https://")) << built_in;
  // An address that is not readable text is ignored, and the built-in address is used.
  use_address("https://reports.example.org/\xff");
  EXPECT_EQ(report::server_address(), built_in);
}

TEST(About, DescribesThisBuild) {
  const auto about = report::about_reply();
  const auto& v = about.at("version");
  EXPECT_EQ(v.at("version"), "0.9.1");
  EXPECT_EQ(v.at("channel"), "beta");
  EXPECT_EQ(v.at("format"), 13u);
  EXPECT_TRUE(v.at("format").is_number_unsigned());
  const std::string commit = v.at("commit"), built = v.at("built");
  // The commit is a 7 to 40 digit hex id, optionally marked "+changes", or "unknown". The build
  // date has the form YYYY-MM-DD.
  EXPECT_TRUE(std::regex_match(commit, std::regex("[0-9a-f]{7,40}(\\+changes)?|unknown"))) << commit;
  EXPECT_TRUE(std::regex_match(built, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]"))) << built;
  // The version object holds exactly the five fields checked above.
  EXPECT_EQ(v.size(), 5u);
  EXPECT_EQ(about.at("line"), "Kestle 0.9.1 (beta) · build " + commit + " · " + built);
}

}  // namespace
