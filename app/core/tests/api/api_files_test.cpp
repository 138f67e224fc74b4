/*
 * Tests the file helpers the page calls: naming an image type from its first bytes, base64 in both
 * directions, reading and writing stored blobs by SHA-256 hex digest, staging dropped files, and
 * listing folders. The blob tests work in a scratch project. The Staging and Folders fixtures
 * point TMPDIR or HOME at a scratch folder in SetUp, so the code under test creates and reads
 * folders only there.
 */
#include "api/api_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/util.hpp"
#include "error_of.hpp"
#include "model/store.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::api {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_view_literals;
using testing::error_of;
using testing::ScopedEnv;

// Counts regular files in every subfolder but not directories, so a test can show that nothing
// beyond the expected objects was written.
std::size_t files_under(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Both parts pass an explicit length because the literals hold NUL bytes, which would otherwise
// end the string early; the result is 16 bytes, the size the blob test expects back.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

// Cut-short signatures and near misses show that a prefix must be complete and exact; anything
// unmatched, even empty input, falls back to application/octet-stream.
TEST(ImageMimeType, JudgesByTheFirstBytesOnly) {
  const struct {
    std::string bytes;
    const char* mime;
  } cases[] = {
      {kPng, "image/png"},
      {"\x89PNG", "image/png"},
      {"\x89PN", "application/octet-stream"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", "application/octet-stream"},
      {"GIF89a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBP", 12), "image/webp"},
      {std::string("RIFF\x10\0\0\0WEB", 11), "application/octet-stream"},
      {std::string("RIFF\x10\0\0\0WAVE", 12), "application/octet-stream"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"<?xml version='1.0'?><svg/>", "application/octet-stream"},
      {" <svg/>", "application/octet-stream"},
      {"%PDF-1.7", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_mime_type(c.bytes), c.mime) << c.bytes;
}

// Each pair is checked both ways, so encoding must pad with "=" to a multiple of four characters:
// one byte gives two characters plus "==".
TEST(Base64, EncodesStandardPaddedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(plain), coded);
    EXPECT_EQ(base64_decode(coded), plain);
  }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndPaddingAnywhereAndDropsLeftoverBits) {
  const std::string bytes(200, '\xA7');
  const std::string coded = base64_encode(bytes);
  std::string wrapped;
  // 200 bytes encode to 268 characters (67 groups of four), wrapped here into lines of 76, 76, 76
  // and 40 with CRLF after each.
  for (std::size_t i = 0; i < coded.size(); i += 76) wrapped += coded.substr(i, 76) + "\r\n";
  EXPECT_EQ(base64_decode(wrapped), bytes);

  EXPECT_EQ(base64_decode("Zm9vYg"), "foob");          // padding left off
  EXPECT_EQ(base64_decode(" Zm=9v\tYg=\f="), "foob");  // "=" and blanks inside
  EXPECT_EQ(base64_decode("Zg"), "f");
  // One character carries six bits, less than a byte, so those bits are dropped and nothing comes
  // out.
  EXPECT_EQ(base64_decode("Z"), "");  // six bits make no byte
}

TEST(Base64, CharactersOutsideTheAlphabetAreRefused) {
  // Covers a punctuation mark, the URL-safe "-" and "_", an embedded NUL kept by the sv literal,
  // and bytes above ASCII; each must raise InvalidData rather than be skipped like white space.
  for (std::string_view text : {"Zm9v!"sv, "Zm9v-_"sv, "Zm\0v"sv, "\xC3\xA9"sv}) {
    try {
      base64_decode(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
      EXPECT_EQ(std::string(e.what()), "not base64");
    }
  }
}

// Storing the same bytes twice gives the same reply and leaves the object's write time alone, so
// the object is not rewritten, and the project then holds a single regular file.
TEST(StoredImages, PutThenBlobGivesTheSameBytesOnceStored) {
  testing::TempFolder project;
  const nlohmann::json put = put_blob(project.path().native(), base64_encode(kPng));
  EXPECT_EQ(put, (nlohmann::json{{"hash", util::sha256_hex(kPng)}, {"mime", "image/png"}, {"bytes", kPng.size()}}));

  const fs::path object = store::object_path(store::open(project.path()), put["hash"].get<std::string>());
  const auto written = fs::last_write_time(object);
  EXPECT_EQ(put_blob(project.path().native(), base64_encode(kPng)), put);
  EXPECT_EQ(fs::last_write_time(object), written);
  EXPECT_EQ(files_under(project.path()), 1u);

  EXPECT_EQ(blob(project.path().native(), put["hash"].get<std::string>()),
            (nlohmann::json{{"mime", "image/png"}, {"base64", base64_encode(kPng)}}));
}

TEST(StoredImages, BlobAnswersAnyStoredObjectAndRefusesWhatIsMissingOrNoDigest) {
  testing::TempFolder project;
  const std::string hash = store::put(store::open(project.path()), "plain words");
  EXPECT_EQ(blob(project.path().native(), hash)["mime"], "application/octet-stream");

  // Sixty-four hex characters pass the digest check, so the lookup reaches the file system and the
  // OS error comes back as it is.
  EXPECT_EQ(error_of([&] { blob(project.path().native(), std::string(64, 'a')); }),
            "No such file or directory (os error 2)");
  // In the next case "../../" plus 58 characters of the digest also makes 64, yet it is refused as
  // not a digest instead of failing as a missing file.
  EXPECT_THAT(error_of([&] { blob(project.path().native(), "a"); }), StartsWith("not a content digest"));
  EXPECT_THAT(error_of([&] { blob(project.path().native(), "../../" + hash.substr(6)); }),
              StartsWith("not a content digest"));
}

// A plain name is kept as given; empty, "." and ".." point at no file and become "dropped.docx".
TEST(StagedNames, PlainNamesStayAndNamesThatNameNothingBecomeTheDefault) {
  EXPECT_EQ(staged_name("Chapter 1.docx"), "Chapter 1.docx");
  for (std::string_view empty : {"", ".", ".."}) EXPECT_EQ(staged_name(empty), "dropped.docx");
}

TEST(StagedNames, NamesThatCouldLeaveTheFolderAreRefused) {
  for (std::string_view name : {"drafts/one.docx"sv, "..\\..\\one.docx"sv, "/etc/passwd"sv, "one\0.docx"sv}) {
    try {
      staged_name(name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
      EXPECT_THAT(std::string(e.what()), HasSubstr("is not a plain file name"));
    }
  }
  EXPECT_EQ(error_of([] { staged_name("a/b.docx"); }),
            "\"a/b.docx\" is not a plain file name — a dropped file's name must not contain \"/\", \"\\\" or NUL");
}

// SetUp sets TMPDIR to tmp before each test, so every folder stage creates appears under tmp.
class Staging : public ::testing::Test {
 protected:
  void SetUp() override { ScopedEnv::set("TMPDIR", tmp.path().native()); }

  // stage takes file contents base64-encoded, so the helper encodes the raw bytes.
  static request::StagedFile file(std::string name, std::string_view bytes) {
    return {std::move(name), base64_encode(bytes)};
  }

  testing::TempFolder tmp;
  ScopedEnv env{"TMPDIR"};
};

// Two batches with the same file name must land in different folders directly under TMPDIR, each
// with the "dovrin-staged-" prefix and exactly 0700 permissions.
TEST_F(Staging, EachBatchGetsAFreshPrivateFolder) {
  const fs::path a = stage({file("a.docx", "one")})["dir"].get<std::string>();
  const fs::path b = stage({file("a.docx", "two")})["dir"].get<std::string>();
  EXPECT_NE(a, b);
  for (const fs::path& folder : {a, b}) {
    EXPECT_EQ(folder.parent_path(), tmp.path());
    EXPECT_THAT(folder.filename().native(), StartsWith("dovrin-staged-"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(util::read_file(a / "a.docx"), "one");
  EXPECT_EQ(util::read_file(b / "a.docx"), "two");
}

// The reply has one path per input file, sorted, so the repeated name appears twice though only
// one such file exists; "again" overwrote "first", and the unnamed file got the default name.
TEST_F(Staging, PathsAreSortedAndALaterFileOfTheSameNameWins) {
  const nlohmann::json reply =
      stage({file("b.docx", "second"), file("", "unnamed"), file("a.docx", "first"), file("a.docx", "again")});
  const fs::path dir = reply["dir"].get<std::string>();
  EXPECT_EQ(reply["paths"], (nlohmann::json{(dir / "a.docx").native(), (dir / "a.docx").native(),
                                            (dir / "b.docx").native(), (dir / "dropped.docx").native()}));
  EXPECT_EQ(util::read_file(dir / "a.docx"), "again");
  EXPECT_EQ(util::read_file(dir / "dropped.docx"), "unnamed");
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds a listing target with a hidden ".git", mixed-case names, names with bytes above ASCII
    // and a plain file; a symlink to the home folder follows.
    for (const char* name : {"home/Desktop", "home/Documents", "list/.git", "list/beta", "list/Alpha",
                             "list/\xC3\x89t\xC3\xA9", "list/zeta", "list/\xFF\xFE"}) {
      fs::create_directories(tmp / name);
    }
    util::write_file(tmp / "list/Aardvark.txt", "not a folder");
    fs::create_directory_symlink(tmp / "home", tmp / "list/Mid link");
    ScopedEnv::set("HOME", (tmp / "home").native());
  }

  testing::TempFolder tmp;
  ScopedEnv env{"HOME"};
};

TEST_F(Folders, ListsVisibleSubfoldersInCaseFoldedOrderWithParentAndPlaces) {
  // Surrounding blanks and the newline are trimmed from the path. The ".git" folder, the plain
  // file and the "\xFF\xFE" folder are left out, the symlink is kept, case is ignored in sorting,
  // and the multibyte name comes after "zeta".
  const nlohmann::json listing = folders("  " + (tmp / "list").native() + "\n");
  EXPECT_THAT(listing["folders"].get<std::vector<std::string>>(),
              ElementsAre("Alpha", "beta", "Mid link", "zeta", "\xC3\x89t\xC3\xA9"));
  EXPECT_EQ(listing["path"], (tmp / "list").native());
  EXPECT_EQ(listing["parent"], tmp.path().native());
  const std::string home = (tmp / "home").native();
  EXPECT_EQ(listing["places"], (nlohmann::json{{{"name", "Home"}, {"path", home}},
                                               {{"name", "Desktop"}, {"path", home + "/Desktop"}},
                                               {{"name", "Documents"}, {"path", home + "/Documents"}}}));
}

TEST_F(Folders, BlankPathListsHomeAndTheRootHasNoParent) {
  EXPECT_THAT(folders(" ")["folders"].get<std::vector<std::string>>(), ElementsAre("Desktop", "Documents"));
  EXPECT_EQ(folders("")["path"], (tmp / "home").native());
  // The root has no parent, so parent is JSON null; a trailing slash does not change which folder
  // is the parent.
  EXPECT_EQ(folders("/")["parent"], nullptr);
  EXPECT_EQ(folders((tmp / "list/").native())["parent"], tmp.path().native());
}

TEST_F(Folders, RelativeMissingAndFilePathsAreRefused) {
  // A plain file and a missing path get the same "is not a folder" message.
  EXPECT_EQ(error_of([] { folders("Documents"); }), "a folder path must be absolute");
  EXPECT_EQ(error_of([&] { folders((tmp / "list/Aardvark.txt").native()); }),
            (tmp / "list/Aardvark.txt").native() + " is not a folder");
  EXPECT_EQ(error_of([&] { folders((tmp / "gone").native()); }), (tmp / "gone").native() + " is not a folder");
}

}  // namespace
}  // namespace kestle::api
