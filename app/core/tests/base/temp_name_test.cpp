// Alone in its program, so that nothing else has taken a temporary name first.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/util.hpp"

namespace kestle::util {
namespace {

TEST(TempNameCounter, StartsAtZeroForTheProcess) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(temp_path_for("works/entry.json"), std::filesystem::path("works/.entry.json." + pid + ".0.tmp"));
  EXPECT_EQ(temp_path_for("labels.json"), std::filesystem::path(".labels.json." + pid + ".1.tmp"));
}

}  // namespace
}  // namespace kestle::util
