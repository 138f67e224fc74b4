// The typesetter's run with stand-in programs named by KESTLE_TYPST: the command line, each error
// text, a file that is no PDF, the time limit, and the working folder kept or removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "error_of.hpp"
#include "export/typst.hpp"
#include "model/store.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::typst {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a new temp folder for the project, the script, the output and the recorded
// arguments. SetUp points KESTLE_TYPST at the script the test writes and unsets KESTLE_TYPST_KEEP.
class TypstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(project_);
    testing::ScopedEnv::set("KESTLE_TYPST", fake_.string());
    // With KESTLE_TYPST_KEEP unset, a good export removes its working folder, which the first test
    // checks.
    testing::ScopedEnv::set("KESTLE_TYPST_KEEP", std::nullopt);
  }
  // A stand-in typesetter: a shell script given the same command line as the real one.
  void fake(const std::string& body) {
    // The script receives the real command line, so "$3" is the --root folder and "$7" is the
    // output file. 0755 makes it executable.
    util::write_file(fake_, "#!/bin/sh\n" + body + "\n");
    ::chmod(fake_.c_str(), 0755);
  }
  // Neither the fonts folder nor the output's parent folders exist beforehand.
  TypstExport run(std::string_view text, std::chrono::milliseconds limit = kTimeLimit) {
    const fs::path fonts[] = {dir_ / "fonts"};
    return export_pdf(project_, text, presentation::typst_defaults(std::string("T"), std::nullopt), out_, fonts, limit);
  }
  std::string error(std::string_view text, std::chrono::milliseconds limit = kTimeLimit) {
    return testing::error_of([&] { run(text, limit); });
  }
  // 17 is the length of "  source kept at ". The kept path runs from there to the end of the
  // message.
  static fs::path kept_folder(const std::string& message) {
    return fs::path(message.substr(message.rfind("  source kept at ") + 17));
  }

  testing::ScopedEnv env_{"KESTLE_TYPST"};
  testing::ScopedEnv keep_{"KESTLE_TYPST_KEEP"};
  testing::TempFolder dir_;
  fs::path project_ = dir_ / "book";
  fs::path fake_ = dir_ / "fake-typst";
  fs::path out_ = dir_ / "new" / "folder" / "book.pdf";
};

TEST_F(TypstRun, TheCommandLineAndTheFactsOfTheFileItWrites) {
  // Two blobs go into the project's store; a third hash of 64 "f" is never stored and so must be
  // reported missing.
  const std::string png = store::put(store::open(project_), std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string other = store::put(store::open(project_), "not an image");
  const std::string pdf =
      "%PDF-1.7\n<< /Type /Pages /Count 3 >>\n<< /Type /FontDescriptor /FontName /ABCDEF+Lit-Identity-H /FontFile2 1 "
      ">>";
  // The script writes each argument on its own line into args, copies the working folder's media
  // files into dir_, prints two stderr lines and writes the PDF text to "$7".
  fake("printf '%s\\n' \"$@\" > '" + (dir_ / "args").string() +
       "'\n"
       "cp \"$3/media/\"* '" +
       dir_.path().string() +
       "/' 2>/dev/null\n"
       "echo '  warning: unknown font family: solitreo' >&2\necho 'hint: none' >&2\n"
       "printf '%s' '" +
       pdf + "' > \"$7\"");
  // All three image references count as figures, including the one whose blob is missing.
  const TypstExport r =
      run("![](sha256:" + png + ") ![](sha256:" + other + ") ![](sha256:" + std::string(64, 'f') + ")");
  const std::string args = util::read_file(dir_ / "args");
  EXPECT_THAT(args, StartsWith("compile\n--root\n" + fs::temp_directory_path().string() + "/kestle-typst-"));
  EXPECT_THAT(args, HasSubstr("\n--font-path\n" + (dir_ / "fonts").string() + "\n"));
  EXPECT_THAT(args, HasSubstr("/manuscript.typ\n" + (dir_ / "new" / "folder").string() + "/.book.pdf."));
  EXPECT_EQ(util::read_file(out_), pdf) << "the typesetter's file, renamed into place";
  EXPECT_EQ(r.pages, 3u);
  // The pages come from /Count 3, and the font descriptor's name reads back as just "Lit".
  EXPECT_EQ(r.fonts, std::vector<std::string>{"Lit"});
  EXPECT_EQ(r.bytes, pdf.size());
  EXPECT_EQ(r.figures, 3u);
  EXPECT_EQ(r.missing_images, std::vector<std::string>{std::string(64, 'f')});
  // The warning's leading spaces are trimmed.
  EXPECT_EQ(r.warnings.front(), "warning: unknown font family: solitreo");
  EXPECT_TRUE(fs::exists(dir_ / (other + ".bin"))) << "an unknown type is written as .bin";
  // The working folder is whatever follows "--root\n" (7 characters) up to the next newline.
  const std::string work =
      args.substr(args.find("--root\n") + 7, args.find("\n", args.find("--root\n") + 7) - args.find("--root\n") - 7);
  EXPECT_FALSE(fs::exists(work)) << "the working folder goes after a good export";

  // With KESTLE_TYPST_KEEP=1 even a good run keeps its folder, with manuscript.typ inside and mode
  // 0700. The test then removes the folder itself.
  testing::ScopedEnv::set("KESTLE_TYPST_KEEP", "1");
  run("x");
  const std::string again = util::read_file(dir_ / "args");
  const std::string kept = again.substr(again.find("--root\n") + 7,
                                        again.find("\n", again.find("--root\n") + 7) - again.find("--root\n") - 7);
  EXPECT_TRUE(fs::exists(fs::path(kept) / "manuscript.typ"));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(kept);
}

// A failure message gives the exit code, then stderr with trailing spaces trimmed and leading
// spaces kept, then where the source was kept. A failed run keeps its source even without
// KESTLE_TYPST_KEEP.
TEST_F(TypstRun, EachWayTheTypesetterCanFail) {
  fake("echo 'error: unknown variable: x' >&2\necho ' second line ' >&2\nexit 1");
  std::string e = error("x");
  EXPECT_THAT(e,
              StartsWith("typst failed (exit code: 1)\nerror: unknown variable: x\n second line\n  source kept at "));
  EXPECT_TRUE(fs::exists(kept_folder(e) / "manuscript.typ")) << "a failed export keeps its source";
  fs::remove_all(kept_folder(e));

  fake("kill -9 $$");
  e = error("x");
  // A killed run with no stderr leaves an empty line between the heading and the kept-source line.
  EXPECT_THAT(e, StartsWith("typst failed (signal: 9)\n\n  source kept at "));
  fs::remove_all(kept_folder(e));

  // printf turns "%%PD" into "%PD", a file too short to be a PDF; the error names out_, and out_
  // is never created.
  fake("printf '%%PD' > \"$7\"");
  EXPECT_EQ(error("x"), util::path_text(out_) + " is not a PDF");
  EXPECT_FALSE(fs::exists(out_));

  fake("sleep 30");
  // A 1000 ms limit is reported in whole seconds as "1 s".
  e = error("x", std::chrono::milliseconds(1000));
  EXPECT_THAT(e, StartsWith("typst failed (timed out after 1 s)\n\n  source kept at "));
  fs::remove_all(kept_folder(e));

  // A name with no slash is looked up on PATH, and the error explains how to set the variable.
  testing::ScopedEnv::set("KESTLE_TYPST", "kestle-no-such-typesetter");
  e = error("x");
  EXPECT_THAT(e, StartsWith("kestle-no-such-typesetter is not on PATH, so there is no typesetting engine to render "
                            "with.\n  "));
  EXPECT_THAT(e, ::testing::EndsWith("\n  Set KESTLE_TYPST to point at a specific binary."));
}

// The junk output lands in the hidden sibling and is never renamed, so the earlier PDF at out_
// survives.
TEST_F(TypstRun, AFailedRunKeepsThePreviousFile) {
  fs::create_directories(out_.parent_path());
  util::write_file(out_, "%PDF old");
  fake("printf 'junk' > \"$7\"");
  error("x");
  EXPECT_EQ(util::read_file(out_), "%PDF old");
}

}  // namespace
}  // namespace kestle::typst
