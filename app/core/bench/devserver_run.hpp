#pragma once
// What the benchmarks that talk to the development server share: starting kestle-devserver on a
// free loopback port, posting commands as the page posts them (the benchmark stops when one
// fails), and the server's resident memory.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../devserver/tests/launch.hpp"

namespace kestle::bench {

class Devserver {
 public:
  // Starts the server; its page folder need not exist.
  explicit Devserver(const std::filesystem::path& ui) {
    const devserver::Started started = devserver::launch(KESTLE_DEVSERVER, ui);
    pid_ = started.pid;
    if (started.port == 0) fail("the server did not start: " + started.line);
    port_ = started.port;
    token_ = started.token;
  }
  ~Devserver() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Devserver(const Devserver&) = delete;
  Devserver& operator=(const Devserver&) = delete;

  // The reply text of a command whose fields are `body` (a JSON object).
  std::string post(const std::string& cmd, const std::string& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(300, 0);
    auto res = client.Post("/api/" + cmd, {{"Authorization", "Bearer " + token_}}, body, "application/json");
    if (!res) fail(cmd + " failed: " + httplib::to_string(res.error()));
    if (res->status != 200) fail(cmd + " failed: " + res->body);
    return std::move(res->body);
  }

  // VmRSS of the server's process in MB.
  double rss_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;  // in kB
    }
    fail("no VmRSS in /proc/" + std::to_string(pid_) + "/status");
  }

 private:
  // Ends the benchmark, and the server with it.
  [[noreturn]] void fail(const std::string& what) const {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace kestle::bench
