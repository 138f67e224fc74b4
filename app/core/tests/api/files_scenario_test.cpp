// Stored images, dropped files and folder listings, driven as the page drives them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "api/api_files.hpp"
#include "api_scenario.hpp"
#include "base/util.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// These are the bytes that putblob is expected to accept as image/gif.
const std::string kGif = "GIF89a\x01\x00\x01\x00\x80\x00\x00";

// Fixture for files: TMPDIR points at temp/tmp, so that every staging folder a test creates lands
// there and can be counted.
class Files : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    fs::create_directory(tmp_);
    ScopedEnv::set("TMPDIR", tmp_.native());
  }

  std::string project() const { return (temp() / "novel").native(); }
  // Lists everything under tmp_. The stage tests expect it to hold only the folders that staging
  // made.
  std::vector<fs::path> staging_folders() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(tmp_)) out.push_back(entry.path());
    return out;
  }
  static json file(const std::string& name, const std::string& bytes) {
    return {{"name", name}, {"base64", api::base64_encode(bytes)}};
  }
  static json stage(json files) { return {{"cmd", "stage"}, {"files", std::move(files)}}; }

  ScopedEnv env_{"TMPDIR"};
  fs::path tmp_ = temp() / "tmp";
};

TEST_F(Files, PutBlobStoresAnImageThatBlobGivesBack) {
  // putblob answers with the SHA-256 of the raw bytes, the detected MIME type and the byte count.
  // blob gives back the same MIME type and bytes.
  const json put = ok({{"cmd", "putblob"}, {"project", project()}, {"base64", api::base64_encode(kGif)}});
  EXPECT_EQ(put, (json{{"hash", util::sha256_hex(kGif)}, {"mime", "image/gif"}, {"bytes", kGif.size()}}));
  EXPECT_EQ(ok({{"cmd", "blob"}, {"project", project()}, {"hash", put["hash"]}}),
            (json{{"mime", "image/gif"}, {"base64", api::base64_encode(kGif)}}));
}

// The four refusals are: bytes that are not an image, base64 that does not decode, a digest that
// was never stored (which gives the OS error), and a malformed digest.
TEST_F(Files, BlobAndPutBlobRefusals) {
  struct Case {
    json req;
    std::string error;
  } cases[] = {
      {{{"cmd", "putblob"}, {"project", project()}, {"base64", api::base64_encode("%PDF-1.4")}},
       "that is not an image the editor can display"},
      {{{"cmd", "putblob"}, {"project", project()}, {"base64", "R0lGOD#"}}, "not base64"},
      {{{"cmd", "blob"}, {"project", project()}, {"hash", util::sha256_hex("never stored")}},
       "No such file or directory (os error 2)"},
      {{{"cmd", "blob"}, {"project", project()}, {"hash", "a"}}, "not a content digest: \"a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.dump());
    EXPECT_EQ(fails(c.req), c.error);
  }
  // After every refusal, the objects folder holds nothing.
  EXPECT_TRUE(fs::is_empty(fs::path(project()) / "objects"));
}

TEST_F(Files, TwoStagesGetTwoPrivateFoldersHoldingTheirFiles) {
  // Paths are listed in name order, and a file sent with an empty name is saved as dropped.docx.
  const json one = ok(stage({file("b.docx", "second"), file("", "unnamed"), file("a.docx", "first")}));
  const json two = ok(stage(json::array({file("a.docx", "other")})));
  // Each stage gets its own folder, so two files both named a.docx keep their separate contents.
  EXPECT_NE(one["dir"], two["dir"]);
  const fs::path dir = one["dir"].get<std::string>();
  EXPECT_THAT(dir.filename().native(), StartsWith("dovrin-staged-"));
  EXPECT_EQ(one["paths"],
            (json{(dir / "a.docx").native(), (dir / "b.docx").native(), (dir / "dropped.docx").native()}));
  EXPECT_EQ(util::read_file(dir / "a.docx"), "first");
  EXPECT_EQ(util::read_file(fs::path(two["dir"].get<std::string>()) / "a.docx"), "other");
  EXPECT_EQ(staging_folders().size(), 2u);
}

// A bad file fails the whole stage, even after a good one, and the folder that was started is
// removed.
TEST_F(Files, AFailedStageSaysWhyAndLeavesNoFolderBehind) {
  struct Case {
    json req;
    std::string error;
  } cases[] = {
      {stage({file("a.docx", "fine"), {{"name", "b.docx"}, {"base64", "??"}}}), "not base64"},
      {stage({file("a.docx", "fine"), file("../b.docx", "escape")}),
       "\"../b.docx\" is not a plain file name — a dropped file's name must not contain \"/\", \"\\\" or "
       "NUL"},
      {stage(json::array({file("drafts\\b.docx", "nested")})),
       "\"drafts\\\\b.docx\" is not a plain file name — a dropped file's name must not contain \"/\", \"\\\" "
       "or NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.dump());
    EXPECT_EQ(fails(c.req), c.error);
    EXPECT_THAT(staging_folders(), IsEmpty());
  }
}

// The listing leaves out the dot folder ".git" and lists "Alpha" before "beta". The parent is the
// folder above the listed one.
TEST_F(Files, FoldersListsWhatTheChooserShows) {
  fs::create_directories(temp() / "list/beta");
  fs::create_directories(temp() / "list/Alpha");
  fs::create_directories(temp() / "list/.git");
  const json listing = ok({{"cmd", "folders"}, {"path", (temp() / "list").native()}});
  EXPECT_EQ(listing["folders"], (json{"Alpha", "beta"}));
  EXPECT_EQ(listing["parent"], temp().path().native());
  EXPECT_TRUE(listing["places"].is_array());

  // A relative path, or one that is not a folder, is refused.
  EXPECT_EQ(fails({{"cmd", "folders"}, {"path", "Documents"}}), "a folder path must be absolute");
  EXPECT_EQ(fails({{"cmd", "folders"}, {"path", (temp() / "none").native()}}),
            (temp() / "none").native() + " is not a folder");
}

}  // namespace
}  // namespace kestle::testing
