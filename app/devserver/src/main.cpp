// kestle-devserver: a loopback HTTP server for front-end development and browser tests.
// It serves the built front end and answers "POST /api/{cmd}" through the same request road as the
// desktop program. Anything on this machine, of any user, can reach a loopback port, so every
// command must carry the random token the server prints when it starts: the page gets it as a
// cookie when it is opened with "?token=…", scripts send it as "Authorization: Bearer …". Requests
// that a browser would only make for another site (foreign Host or Origin, form posts) are refused
// too, and a client that trickles its request is cut off instead of holding a worker.
#include "api/main.hpp"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/heap.hpp"
#include "base/util_json.hpp"
#include "protocol/request.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBody = std::size_t{256} << 20;
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kCookie = "kestle_token";

struct Options {
  int port = 5181;
  fs::path ui = "app/ui/dist";
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      std::string v = argv[++i];
      if (v.empty() || v.size() > 5 ||
          !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }) || std::stoi(v) > 65535) {
        std::cerr << "kestle-devserver: --port takes a number from 0 to 65535, not \"" << v << "\"\n";
        return std::nullopt;
      }
      o.port = std::stoi(v);
    } else if (a == "--ui" && i + 1 < argc) {
      o.ui = argv[++i];
    } else {
      std::cerr << "kestle-devserver: unknown argument \"" << a << "\"\n"
                << "usage: kestle-devserver [--port N] [--ui DIR]   (port 0 picks a free one)\n";
      return std::nullopt;
    }
  }
  return o;
}

// 32 random bytes in hexadecimal.
std::string make_token() {
  unsigned char bytes[32];
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw kestle::Error::os(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Compared in time independent of where the texts first differ.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The token a request carries: "Authorization: Bearer …", else the page's cookie.
std::string token_of(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  if (lower(auth.substr(0, 7)) == "bearer ") return auth.substr(7);
  const std::string cookies = req.get_header_value("Cookie");
  std::stringstream parts(cookies);
  for (std::string part; std::getline(parts, part, ';');) {
    part.erase(0, part.find_first_not_of(" \t"));
    if (part.rfind(std::string(kCookie) + "=", 0) == 0) return part.substr(std::string(kCookie).size() + 1);
  }
  return {};
}

struct Refusal {
  int status;
  std::string text;
};

// Only the page this server itself served may talk to it: the Host guards against DNS rebinding,
// the Origin against other sites' scripts, and the JSON content type forces a browser to ask
// (and be refused) before a cross-site post instead of sending a form blindly.
std::optional<Refusal> refusal(const httplib::Request& req, int port, const std::string& token) {
  const std::string p = std::to_string(port);
  if (req.get_header_value_count("Host") != 1) {
    return Refusal{403, "refused: a request needs exactly one Host header, 127.0.0.1:" + p + " or localhost:" + p};
  }
  const std::string host = lower(req.get_header_value("Host"));
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
    return Refusal{403, "refused: the Host header must be 127.0.0.1:" + p + " or localhost:" + p + ", not \"" +
                            req.get_header_value("Host") + "\""};
  }
  if (req.has_header("Origin")) {
    const std::string origin = lower(req.get_header_value("Origin"));
    if (req.get_header_value_count("Origin") != 1 ||
        (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p)) {
      return Refusal{403, "refused: requests from another origin are not served (Origin \"" +
                              req.get_header_value("Origin") + "\")"};
    }
  }
  if (req.has_header("Content-Length")) {
    const std::string len = req.get_header_value("Content-Length");
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(len.c_str(), &end, 10);
    if (errno == ERANGE || n > kMaxBody) {
      return Refusal{413, "refused: a request body may be at most 256 MiB"};
    }
  }
  // A body is taken exactly as sent: never inflated (a small gzip body can unpack to gigabytes),
  // and never framed two ways at once (a proxy and this server could split it differently).
  if (req.has_header("Content-Encoding") && lower(req.get_header_value("Content-Encoding")) != "identity") {
    return Refusal{415, "refused: request bodies are taken as they are, without a content coding (Content-Encoding \"" +
                            req.get_header_value("Content-Encoding") + "\")"};
  }
  if (req.get_header_value_count("Content-Length") > 1 ||
      (req.has_header("Content-Length") && req.has_header("Transfer-Encoding"))) {
    return Refusal{400,
                   "refused: a request body must be framed by one Content-Length or by Transfer-Encoding, not both"};
  }
  if (req.method == "POST") {
    // The media type without parameters such as "; charset=utf-8".
    std::string type = lower(req.get_header_value("Content-Type"));
    type = type.substr(0, type.find(';'));
    type.erase(type.find_last_not_of(" \t") + 1);
    if (type != "application/json") {
      return Refusal{415, "refused: a command must be posted with the content type application/json"};
    }
    if (!same_secret(token_of(req), token)) {
      return Refusal{403,
                     "refused: a command needs this server's token (the address it printed when it started "
                     "carries it)"};
    }
  }
  return std::nullopt;
}

void answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kText);
}

// What the last command of this thread left to release once its reply has gone out: the reply as
// a value (a long history's log is hundreds of thousands of small objects, whose release takes as
// long as writing them out). See the server's logger, which runs after the reply is written.
thread_local std::optional<nlohmann::json> spent_reply;

// Releases what the last command left, then gives a large request's free memory back.
void release_spent() {
  spent_reply.reset();
  kestle::util::give_back_free_heap();
}

void run_command(const std::string& cmd, std::string body, httplib::Response& res) {
  release_spent();  // in case the last reply could not be written
  kestle::main::Outcome out;
  // A save of a whole project is decoded from the text itself; every other body is parsed first.
  if (std::optional<kestle::request::Request> decoded = kestle::request::decode_text(cmd, body)) {
    body = std::string();  // decoded; a large one is not held while the command runs
    out = kestle::main::run_decoded(std::move(*decoded), kestle::api::ReplyUse::sent);
  } else {
    nlohmann::json fields = nlohmann::json::object();
    if (!body.empty()) {
      try {
        fields = kestle::util::json::parse(body);
      } catch (const kestle::Error& e) {
        return answer(res, 400, "the request body is not JSON: " + e.text());
      }
    }
    body = std::string();
    if (!fields.is_object()) {
      return answer(res, 400, "the request body must be a JSON object holding the command's fields");
    }
    fields["cmd"] = cmd;  // the path names the command
    out = kestle::main::run_request(std::move(fields), kestle::api::ReplyUse::sent);
  }
  if (!out.ok()) return answer(res, kestle::main::http_status(out), out.error);
  res.status = 200;
  res.set_content(kestle::util::json::dump(*out.reply), "application/json");
  spent_reply = std::move(out.reply);
}

std::string content_type(const fs::path& file) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
  };
  const std::string ext = lower(file.extension().string());
  for (const auto& [e, t] : types) {
    if (ext == e) return t;
  }
  return "application/octet-stream";
}

bool inside(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

void serve_file(const fs::path& ui, const std::string& url_path, httplib::Response& res) {
  fs::path rel;
  std::stringstream parts(url_path);
  for (std::string seg; std::getline(parts, seg, '/');) {
    if (seg == "..") return answer(res, 403, "refused: that path leads outside the served folder");
    if (seg.empty() || seg == ".") continue;
    if (seg.find('\0') != std::string::npos) return answer(res, 404, "not found");
    rel /= seg;
  }
  std::error_code ec;
  // Resolved on every request: the front end's build may replace the folder while the server runs.
  const fs::path root = fs::canonical(ui, ec);
  if (ec) return answer(res, 404, "not found: " + url_path + " (the folder " + ui.string() + " does not exist)");
  fs::path file = fs::canonical(root / rel, ec);
  if (ec) return answer(res, 404, "not found: " + url_path);
  if (!inside(root, file)) return answer(res, 403, "refused: that path leads outside the served folder");
  if (fs::is_directory(file, ec)) file /= "index.html";
  if (!fs::is_regular_file(file, ec)) return answer(res, 404, "not found: " + url_path);

  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return answer(res, 500, kestle::Error::os(errno).text());
  res.status = 200;
  res.set_content(std::move(bytes), content_type(file));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> opts = parse_args(argc, argv);
  if (!opts) return 2;
  // Before the pool's threads start; see base/heap.hpp.
  kestle::util::set_up_heap();

  httplib::Server svr;
  const std::string token = make_token();
  int port = 0;  // the bound port, known before the first request is accepted

  // Each connection runs on a thread of the pool, so a slow command never holds up another.
  const unsigned pool = std::max(16u, 2 * std::thread::hardware_concurrency());
  svr.new_task_queue = [pool] { return new httplib::ThreadPool(pool); };
  svr.set_payload_max_length(kMaxBody);
  // Each read of a request must bring something within two seconds: a client that trickles its
  // headers slower than that is cut off instead of holding a worker of the pool.
  svr.set_read_timeout(2, 0);
  // One request per connection: a refused request's unread body can never be parsed as the next
  // request, and idle browser connections hold no thread of the pool.
  svr.set_keep_alive_max_count(1);
  // The library's default also sets SO_REUSEPORT, which would let a second server share the port
  // silently; with SO_REUSEADDR alone a busy port is reported.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  svr.set_pre_routing_handler([&port, &token](const httplib::Request& req, httplib::Response& res) {
    // Replies travel over loopback only, where compressing costs more than it saves: the library's
    // brotli takes seconds for a novel's text. The request is the server's own object, not a constant.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (auto r = refusal(req, port, token)) {
      answer(res, r->status, r->text);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Post(R"(/api/([^/]+))",
           [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
             std::string body;
             bool too_big = false;
             read([&](const char* data, std::size_t n) {
               if (body.size() + n > kMaxBody) {
                 too_big = true;
                 return false;
               }
               body.append(data, n);
               return true;
             });
             if (too_big) {
               return answer(res, 413, "refused: a request body may be at most 256 MiB");
             }
             run_command(req.matches[1].str(), std::move(body), res);
           });

  const fs::path ui = opts->ui;
  svr.Get(".*", [ui, &token](const httplib::Request& req, httplib::Response& res) {
    serve_file(ui, req.path, res);
    // The page opened at the printed address keeps the token for its own commands.
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; SameSite=Strict; HttpOnly");
    }
  });

  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    answer(res, 500, "the request could not be run: " + what);
  });

  // Called once a reply has been written: the page has its answer before the request's memory is
  // released.
  svr.set_logger([](const httplib::Request&, const httplib::Response&) { release_spent(); });

  // Statuses the library sets itself (no route, bad request line) get a text too.
  svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404) {
      answer(res, 404, "not found: " + req.method + " " + req.path);
    } else if (res.status == 413) {
      answer(res, 413, "refused: a request body may be at most 256 MiB");
    } else {
      answer(res, res.status, "the request was not understood (HTTP status " + std::to_string(res.status) + ")");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));

  if (opts->port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
    if (port < 0) {
      std::cerr << "kestle-devserver: could not listen on 127.0.0.1 at any port\n";
      return 1;
    }
  } else {
    if (!svr.bind_to_port("127.0.0.1", opts->port)) {
      std::cerr << "kestle-devserver: could not listen on 127.0.0.1:" << opts->port << " (is the port in use?)\n";
      return 1;
    }
    port = opts->port;
  }
  std::cout << "listening on http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  return svr.listen_after_bind() ? 0 : 1;
}
