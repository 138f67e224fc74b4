#pragma once
// Scenario tests drive the core as the page does: a JSON request in, a JSON reply or an error
// text out, with the projects folder (KESTLE_HOME) in a fresh temporary folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "api/main.hpp"
#include "base/util_json.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::testing {

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temp_ / "projects";
    ScopedEnv::set("KESTLE_HOME", home_.string());
  }

  // The reply of a request that must succeed.
  nlohmann::json ok(nlohmann::json req) {
    const std::string shown = util::json::dump(req).substr(0, 200);
    main::Outcome out = main::run_request(std::move(req));
    EXPECT_TRUE(out.ok()) << shown << " failed: " << out.error;
    return out.reply.value_or(nlohmann::json());
  }

  // The error text of a request that must fail.
  std::string fails(nlohmann::json req) {
    const std::string shown = util::json::dump(req).substr(0, 200);
    main::Outcome out = main::run_request(std::move(req));
    EXPECT_FALSE(out.ok()) << shown << " answered " << (out.reply ? util::json::dump(*out.reply) : "");
    return out.error;
  }

  // Requests that must each fail with exactly their text.
  struct Refusal {
    nlohmann::json req;
    std::string error;
  };
  void expect_refusals(std::initializer_list<Refusal> refusals) {
    for (const Refusal& r : refusals) EXPECT_EQ(fails(r.req), r.error) << util::json::dump(r.req);
  }

  const std::filesystem::path& home() const { return home_; }
  const TempFolder& temp() const { return temp_; }

 private:
  ScopedEnv env_{"KESTLE_HOME"};
  TempFolder temp_;
  std::filesystem::path home_;
};

// The member names of an object in the order they are written: replies list them by byte order.
inline std::string keys_of(const nlohmann::json& obj) {
  std::string out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out += it.key() + " ";
  return out;
}

}  // namespace kestle::testing
