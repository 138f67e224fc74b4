#include "base/side_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "error_of.hpp"
#include "temp_folder.hpp"

namespace kestle::util {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::error_of;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool reads_ok(std::string_view bytes) { return bytes == "ok"; }

class SetAside : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  fs::path file_ = temp_ / "notes.json";
};

TEST_F(SetAside, MissingOrReadableFilesStayWhereTheyAre) {
  set_aside_unreadable(file_, reads_ok);
  EXPECT_TRUE(names_in(temp_.path()).empty());
  write_file(file_, "ok");
  set_aside_unreadable(file_, reads_ok);
  EXPECT_THAT(names_in(temp_.path()), ElementsAre("notes.json"));
}

TEST_F(SetAside, AnUnreadableFileMovesAsideByteForByteNeverOverAnEarlierOne) {
  const std::string first("{\"broken\"\0\xff", 11);
  write_file(file_, first);
  detail::set_aside_unreadable(file_, reads_ok, 1000);
  write_file(file_, "second");
  detail::set_aside_unreadable(file_, reads_ok, 1000);  // the same millisecond
  EXPECT_THAT(names_in(temp_.path()), ElementsAre("notes.json.unreadable-1000", "notes.json.unreadable-1001"));
  EXPECT_EQ(read_file(temp_ / "notes.json.unreadable-1000"), first);
  EXPECT_EQ(read_file(temp_ / "notes.json.unreadable-1001"), "second");
}

TEST_F(SetAside, SomethingThatCannotBeReadAsAFileCountsAsUnreadable) {
  fs::create_directory(file_);
  detail::set_aside_unreadable(file_, reads_ok, 7);
  EXPECT_THAT(names_in(temp_.path()), ElementsAre("notes.json.unreadable-7"));
  EXPECT_FALSE(read_side_file(file_));
}

TEST_F(SetAside, NoFreeNameRefusesTheChangeAndKeepsTheFile) {
  for (int i = 0; i < 1000; ++i) write_file(temp_ / ("notes.json.unreadable-" + std::to_string(50 + i)), "");
  write_file(file_, "bad");
  EXPECT_EQ(error_of([&] { detail::set_aside_unreadable(file_, reads_ok, 50); }),
            "notes.json cannot be read and could not be set aside: File exists (os error 17)");
  EXPECT_EQ(read_file(file_), "bad");
}

}  // namespace
}  // namespace kestle::util
