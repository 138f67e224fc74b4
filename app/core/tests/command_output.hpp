#pragma once
// The standard output of an outside checker (unzip, fc-scan, fontTools ...) run through the shell;
// the test fails when the command does not exit with 0.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace kestle::testing {

inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "could not start " << command;
    return out;
  }
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  return out;
}

}  // namespace kestle::testing
