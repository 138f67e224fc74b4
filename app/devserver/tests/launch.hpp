#pragma once
// Starting kestle-devserver as a child on a free loopback port, for the programs that talk to it
// (its own test and the benchmarks): the port and the page's token come from its first line.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kestle::devserver {

struct Started {
  pid_t pid = -1;     // the child, to be ended by the caller; -1 when none was started
  int port = 0;       // 0 when the server did not say where it listens
  std::string token;  // the page's token
  std::string line;   // the server's first line, for a message when it did not start
};

// Starts `program` serving the page folder `ui` (which need not exist).
inline Started launch(const char* program, const std::filesystem::path& ui) {
  Started started;
  int out[2];
  if (::pipe(out) != 0) return started;
  started.pid = ::fork();
  if (started.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program, program, "--port", "0", "--ui", ui.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char c;
  while (started.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') started.line += c;
  ::close(out[0]);
  const std::string lead = "listening on http://127.0.0.1:";
  const std::string query = "/?token=";
  const std::size_t at = started.line.find(query);
  if (started.line.rfind(lead, 0) == 0 && at != std::string::npos) {
    started.port = std::stoi(started.line.substr(lead.size()));
    started.token = started.line.substr(at + query.size());
  }
  return started;
}

}  // namespace kestle::devserver
