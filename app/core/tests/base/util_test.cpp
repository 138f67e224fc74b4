/*
 * Tests the base utilities: whole and incremental SHA-256 with digest-name checks, OS error text,
 * temporary names, the rename retry loop, durable and plain file writes, journal detection and
 * flushing, home folder lookup, UTF-8 checking and repair, whitespace and line splitting, string
 * replacement and small list helpers. Each TEST calls the function under test directly and checks
 * it against literal expectations, and most file tests work inside a testing::TempFolder.
 * RenameRun hands detail::rename_with_retry a fake rename and a recording sleep so the retry
 * schedule is seen without waiting. mount_device_of finds the block device behind a folder, so the
 * journal test can work out its own expected answer.
 */
#include "base/util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>

#include "scoped_env.hpp"
#include "search/index.hpp"
#include "sources/sources.hpp"
#include "temp_folder.hpp"

namespace kestle::util {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ms = std::chrono::milliseconds;

// Sorted because directory order is unspecified, so ElementsAre can compare the names; used to
// show that no temporary file is left beside a target.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Sha256Hex, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Feeding "a", "" and "bc" must give the digest of "abc", so an empty update must leave the state
// as it was.
TEST(Sha256Incremental, PiecesGiveTheWholeDigestAndFinishStartsOver) {
  Sha256 state;
  state.update("a");
  state.update("");
  state.update("bc");
  const Digest abc = sha256_finish(state);
  EXPECT_EQ(abc[0], 0xba);
  EXPECT_EQ(abc[31], 0xad);
  // Finishing resets the state: "abc" fed again gives the same digest, and a second finish with
  // nothing fed gives the empty-text digest from KnownVectors.
  state.update("abc");
  EXPECT_EQ(sha256_finish(state), abc);
  EXPECT_EQ(sha256_finish(state)[0], 0xe3);  // nothing fed: the digest of the empty text
}

TEST(Sha256Incremental, ACopyGoesOnFromWhereTheStateStood) {
  Sha256 state;
  state.update("shared start ");
  // copy() forks the state after the shared start, so each branch finishes with only its own
  // ending added.
  Sha256 other = state.copy();
  state.update("one end");
  other.update("another end");
  EXPECT_EQ(digest_hex(sha256_finish(state)), sha256_hex("shared start one end"));
  EXPECT_EQ(digest_hex(sha256_finish(other)), sha256_hex("shared start another end"));
}

TEST(IsDigest, OnlySixtyFourLowercaseHexCharacters) {
  const std::string good = sha256_hex("x");
  EXPECT_TRUE(is_digest(good));
  // The rejects are empty, 63 characters, 65 characters, a path, one uppercase letter, one non-hex
  // letter, and a slash in place of the first character at the right length.
  for (const std::string& bad : {std::string(), good.substr(1), good + "0", std::string("../x"),
                                 std::string(63, 'a') + "A", std::string(63, 'a') + "g", "/" + good.substr(1)}) {
    EXPECT_FALSE(is_digest(bad)) << bad;
  }
}

TEST(ErrorText, OsErrorCarriesCode) {
  // The message is the system text for the code followed by the number in parentheses; on Linux,
  // code 2 is ENOENT.
  EXPECT_EQ(std::string(Error::os(2).what()), "No such file or directory (os error 2)");
}

TEST(TempPathFor, SiblingNamedFromTargetPidAndCounter) {
  const std::string pid = std::to_string(::getpid());
  const fs::path first = temp_path_for("notes/project.json");
  EXPECT_EQ(first.parent_path(), fs::path("notes"));
  const std::string name = first.filename().string();
  const std::string prefix = ".project.json." + pid + ".";
  // The expected name is "." + target file name + "." + pid + "." + counter + ".tmp" in the
  // target's folder, e.g. with pid 4242 and counter 7 the name is ".project.json.4242.7.tmp".
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  // stoull stops at the first non-digit, so this reads the counter and leaves ".tmp". For "dir/"
  // the file name is empty, so the name becomes "dir/..<pid>.<n+2>.tmp".
  const std::uint64_t n = std::stoull(name.substr(prefix.size()));
  // Any target advances the one counter.
  EXPECT_EQ(temp_path_for("other"), fs::path("."
                                             "other." +
                                             pid + "." + std::to_string(n + 1) + ".tmp"));
  // No final component: the name goes inside the given folder.
  EXPECT_EQ(temp_path_for("dir/"), fs::path("dir/.." + pid + "." + std::to_string(n + 2) + ".tmp"));
}

// The retry loop, driven by a fake rename that fails a given number of times.
struct RenameRun {
  // Each delay the loop asked to sleep, in order.
  std::vector<ms> sleeps;
  // Every call of the fake rename, counting both failures and successes.
  int calls = 0;
  // The fake rename returns err for the first `failures` calls and 0 after that; the sleep hook
  // only records, so no real time passes.
  void run(int failures, int err) {
    detail::rename_with_retry(
        "from", "to", [&](const char*, const char*) { return calls++ < failures ? err : 0; },
        [&](ms d) { sleeps.push_back(d); });
  }
};

TEST(RenameWithRetry, RetriesBusyAndPermissionErrorsOnTheDoublingSchedule) {
  for (int err : {EACCES, EPERM, EBUSY}) {
    RenameRun run;
    // Three failures and then a success: four calls, with the delay doubling from 10 ms between
    // them.
    run.run(3, err);
    EXPECT_EQ(run.calls, 4);
    EXPECT_THAT(run.sleeps, ElementsAre(ms(10), ms(20), ms(40)));
  }
}

// The rename never succeeds: one try and 12 retries make 13 calls. The delays double 10, 20, 40,
// 80, 160, 320 and then stay at 400 for the last six. The final error is thrown with its code, 13
// (EACCES).
TEST(RenameWithRetry, GivesUpAfterTwelveRetriesWithTheLastError) {
  RenameRun run;
  try {
    run.run(1000, EACCES);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_code(), EACCES);
    EXPECT_EQ(std::string(e.what()), "Permission denied (os error 13)");
  }
  EXPECT_EQ(run.calls, 13);
  EXPECT_THAT(run.sleeps, ElementsAre(ms(10), ms(20), ms(40), ms(80), ms(160), ms(320), ms(400), ms(400), ms(400),
                                      ms(400), ms(400), ms(400)));
}

TEST(RenameWithRetry, MissingTargetFolderFailsAtOnce) {
  testing::TempFolder tmp;
  write_file(tmp / "a", "x");
  std::vector<ms> sleeps;
  try {
    // A real rename returning errno; ENOENT is not among the retried codes, so it is thrown at
    // once with no sleep.
    detail::rename_with_retry(
        tmp / "a", tmp / "missing" / "a", [](const char* a, const char* b) { return ::rename(a, b) == 0 ? 0 : errno; },
        [&](ms d) { sleeps.push_back(d); });
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory (os error 2)");
  }
  EXPECT_THAT(sleeps, IsEmpty());
}

// Creates the file, replaces it with longer text, then with empty text. Only the target is left in
// the folder, so the temporary file is gone after each save.
TEST(WriteDurably, CreatesReplacesAndEmptiesLeavingNoTemporaryFile) {
  testing::TempFolder tmp;
  const fs::path target = tmp / "project.json";
  write_durably(target, "first");
  EXPECT_EQ(read_file(target), "first");
  write_durably(target, "second, longer");
  EXPECT_EQ(read_file(target), "second, longer");
  write_durably(target, "");
  EXPECT_EQ(read_file(target), "");
  EXPECT_THAT(names_in(tmp.path()), ElementsAre("project.json"));
}

// A large copy is released apart from the save; whatever stood at the target (a large file, a
// link, a pipe, which must not block the save) is replaced by a file, and no reference to a
// replaced copy stays open for long.
TEST(WriteDurably, ReplacesWhateverStandsAtTheTargetAndReleasesLargeCopies) {
  testing::TempFolder tmp;
  // 1 MiB, so that each save counts as a large copy.
  const std::string large(std::size_t{1} << 20, 'x');
  const fs::path target = tmp / "working.json";
  // Counts the entries in /proc/self/fd. The iterator's own descriptor is counted in every call,
  // so the comparisons stay fair.
  auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = open_descriptors();
  for (int i = 0; i < 20; ++i) write_durably(target, large + std::to_string(i));
  EXPECT_EQ(read_file(target), large + "19");
  // Waits up to 200 × 10 ms = 2 s for the count to fall back, since a replaced copy may be
  // released after write_durably returns.
  for (int wait = 0; wait < 200 && open_descriptors() > before; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(open_descriptors(), before);

  write_file(tmp / "elsewhere", large);
  fs::remove(target);
  // The target becomes a symbolic link to a large file. The save must replace the link itself and
  // leave the linked file as it was, which is checked below.
  fs::create_symlink(tmp / "elsewhere", target);
  write_durably(target, "through no link");
  // A named pipe at the target; opening it for writing could block, so the save must replace it
  // rather than write into it.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  write_durably(tmp / "pipe", "no pipe");
  for (const auto& [path, bytes] : {std::pair{target, "through no link"}, std::pair{tmp / "pipe", "no pipe"}}) {
    // symlink_status does not follow links, so this checks that the path itself is now a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    EXPECT_EQ(read_file(path), bytes);
  }
  EXPECT_EQ(read_file(tmp / "elsewhere"), large);
}

TEST(WriteDurably, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  testing::TempFolder tmp;
  // A folder that is not empty cannot be replaced by a file.
  fs::create_directories(tmp / "target" / "inside");
  // The rename over a non-empty folder fails. The folder keeps its contents, and only "target"
  // remains, so the temporary file was removed.
  EXPECT_THROW(write_durably(tmp / "target", "bytes"), Error);
  EXPECT_TRUE(fs::is_directory(tmp / "target" / "inside"));
  EXPECT_THAT(names_in(tmp.path()), ElementsAre("target"));

  try {
    // With the parent folder missing, the error surfaces as ENOENT with its system text.
    write_durably(tmp / "missing" / "file", "bytes");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory (os error 2)");
  }
}

TEST(WriteFile, CreatesAndTruncates) {
  testing::TempFolder tmp;
  write_file(tmp / "f", "a longer first text");
  // The shorter second text must truncate the file rather than overwrite only its start.
  write_file_owned(tmp / "f", "short");
  EXPECT_EQ(read_file(tmp / "f"), "short");
  // Writing into a missing folder and reading a missing file both throw Error.
  EXPECT_THROW(write_file(tmp / "missing" / "f", "x"), Error);
  EXPECT_THROW(read_file(tmp / "nothing"), Error);
}

// The device file named for the mount holding `folder` in the mount table, its links followed
// (an LVM volume is listed under /dev/mapper); empty unless it is that mount's device.
fs::path mount_device_of(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  // The device number as "major:minor", the form used in the third field of each
  // /proc/self/mountinfo line.
  const std::string wanted = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, field;
    fields >> id >> parent >> device;
    // Only the first line whose device matches is used; every return below ends the search.
    if (device != wanted) continue;
    // Skips the mount root, mount point, options and any optional fields up to the "-" separator,
    // after which come the file system type and the mount source.
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    std::error_code ec;
    // Follows links in the source, so a name such as one under /dev/mapper resolves to its real
    // device node.
    const fs::path node = fs::canonical(source, ec);
    struct stat dev {};
    // Returns empty when the source is not a path (for example a tmpfs source), is not a block
    // device, or is a different device from the folder's.
    if (ec || ::stat(node.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode) || dev.st_rdev != st.st_dev) return {};
    return node;
  }
  return {};
}

// One file's flush stands in for its file system's only where a journal orders the metadata: an
// ext4 made or mounted without one must be flushed whole.
TEST(OpenFolders, FlushesFilesAloneOnlyWhereAJournalKeepsOrder) {
  testing::TempFolder tmp;
  // The test's temporary folder and /dev/shm each get an expected answer worked out here. A folder
  // whose statfs fails is skipped.
  for (const fs::path& folder : {tmp.path(), fs::path("/dev/shm")}) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) continue;
    // XFS counts as journaled outright. Any type other than XFS and ext4 is expected to report
    // false.
    bool journaled = info.f_type == XFS_SUPER_MAGIC;
    if (info.f_type == EXT4_SUPER_MAGIC) {
      const fs::path device = mount_device_of(folder);
      if (device.empty()) continue;  // no device to look the journal up by
      // For ext4, the answer is whether /proc/fs/jbd2 has an entry named after the device file's
      // last component.
      journaled = fs::exists("/proc/fs/jbd2/" + device.filename().string() + "-8");
    }
    const std::vector<fs::path> folders{folder};
    EXPECT_EQ(OpenFolders(folders).journaled_in_order(), journaled) << folder;
  }
}

// Saves on a journaled file system flush their few files this way; it must report a file it could
// not flush rather than pass it as durable.
TEST(FlushWritten, FlushesKeptFilesAndReportsOneItCannot) {
  testing::TempFolder tmp;
  std::vector<Fd> kept;
  std::vector<int> files;
  for (const char* name : {"a", "b", "c"}) {
    // kept owns the open descriptors, so they stay valid while flush_written is given the raw
    // numbers in files.
    kept.push_back(write_file_early_kept(tmp / name, std::string(20000, name[0])));
    files.push_back(kept.back().get());
  }
  EXPECT_NO_THROW(flush_written(files));
  EXPECT_EQ(read_file(tmp / "b"), std::string(20000, 'b'));

  // -1 is never an open descriptor, so the flush must throw EBADF rather than skip it.
  files.push_back(-1);
  try {
    flush_written(files);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_code(), EBADF);
  }
}

TEST(HomeDir, FallsBackFromHomeToUserProfileToDot) {
  testing::ScopedEnv env{"HOME", "USERPROFILE"};
  const auto set = testing::ScopedEnv::set;
  struct Case {
    std::optional<std::string> home, profile;
    std::string want;
  };
  // An empty value is treated like an unset one; when both HOME and USERPROFILE are empty or
  // unset, the result is ".".
  const Case cases[] = {
      {"/home/a", "/profile", "/home/a"},     {"", "/profile", "/profile"},
      {std::nullopt, "/profile", "/profile"}, {"", "", "."},
      {std::nullopt, std::nullopt, "."},
  };
  for (const auto& c : cases) {
    set("HOME", c.home);
    set("USERPROFILE", c.profile);
    EXPECT_EQ(home_dir(), fs::path(c.want)) << c.home.value_or("(unset)") << " / " << c.profile.value_or("(unset)");
  }
}

TEST(LossyUtf8, ReplacesEachIllFormedSequence) {
  // Each bad byte or cut sequence becomes one U+FFFD, while valid text, including a four-byte
  // character, passes through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain caf\u00e9", "plain caf\u00e9"},
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      {"\xE2\x80", "\uFFFD"},                  // a cut sequence is one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is no character
      {"\xF0\x9F\x98\x80x", "\U0001F600x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lossy_utf8(in), want);
}

TEST(IsUtf8, IllFormedAnywhereIsFound) {
  // Several cases place a bad or split byte around a run of eight ASCII bytes, so a check that
  // looks at eight bytes at a time must still find it.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"eight ascii then caf\u00e9 \U0001F600", true},
      {"12345678\xFF", false},      // just past a run of eight ASCII bytes
      {"1234567\xC3\xA9", true},    // a character across the eight-byte boundary
      {"1234567\xC3", false},       // cut at the end
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // an encoded surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(is_utf8(in), want) << ::testing::PrintToString(in);
}

TEST(AppendUtf8, EachLengthAtItsBoundaries) {
  // The cases are the first and last code point of each encoded length (1 to 4 bytes), up to
  // U+10FFFF. Each case starts from "x" to show that the function appends rather than overwrites.
  const std::pair<char32_t, std::string> cases[] = {
      {U'\x7F', "\x7F"},     {U'\x80', "\u0080"},           {U'\u07FF', "\u07FF"},         {U'\u0800', "\u0800"},
      {U'\uFFFF', "\uFFFF"}, {U'\U00010000', "\U00010000"}, {U'\U0010FFFF', "\U0010FFFF"},
  };
  for (const auto& [c, want] : cases) {
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out, "x" + want) << static_cast<std::uint32_t>(c);
  }
}

TEST(SplitWhitespace, ExampleAndEdges) {
  // No-break space and ideographic space split words just as ASCII spaces do, and leading or
  // trailing white space gives no empty words.
  EXPECT_THAT(split_whitespace("  a\u00A0b\u3000 "), ElementsAre("a", "b"));
  EXPECT_THAT(split_whitespace(""), IsEmpty());
  EXPECT_THAT(split_whitespace(" \t\n\u2028"), IsEmpty());
  EXPECT_THAT(split_whitespace("one"), ElementsAre("one"));

  // next_word reads from a Words cursor one word at a time and gives nullopt once it is used up.
  Words words{"x  y"};
  EXPECT_EQ(next_word(words), "x");
  EXPECT_EQ(next_word(words), "y");
  EXPECT_EQ(next_word(words), std::nullopt);
}

TEST(SplitWhitespace, ExactlyTheWhiteSpaceSet) {
  const char* white[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
                         "\u2000", "\u2005", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char* ws : white) {
    EXPECT_THAT(split_whitespace(std::string("a") + ws + "b"), ElementsAre("a", "b")) << "U+ of " << ws;
  }
  // Look-alikes outside the set, and characters sharing a lead byte with members of it.
  const char* not_white[] = {"\u200B", "\u180E", "\uFEFF", "\u00A1", "\u200C", "\u2030", "\u3001", "\u1681"};
  for (const char* other : not_white) {
    const std::string text = std::string("a") + other + "b";
    EXPECT_THAT(split_whitespace(text), ElementsAre(text));
  }
}

TEST(NextLine, SplitsAtLineFeedsDroppingOneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A final line without a line feed keeps its "\r". A trailing line feed adds no empty line,
  // while "\n" alone gives one empty line. Only the single "\r" just before a line feed is
  // dropped, so "a\r\r\nb" keeps one.
  const Case cases[] = {
      {"a\r\nb\n\nc\r", {"a", "b", "", "c\r"}}, {"", {}}, {"x\n", {"x"}}, {"\n", {""}}, {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    Lines lines{c.text};
    while (auto line = next_line(lines)) got.emplace_back(*line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(StrReplace, NonOverlappingLeftToRightAndEmptyPatternBetweenCharacters) {
  struct Case {
    std::string text, pattern, replacement, want;
  };
  // "aaa" with "aa" gives "ba": the match at 0 is replaced and the search resumes at 2. An empty
  // pattern is inserted before, between and after characters, not bytes, so the two-byte é stays
  // whole in "-d-é-", and empty text gives "-".
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "--", "a--b--c"},
      {"abc", "x", "y", "abc"}, {"dé", "", "-", "-d-é-"},
      {"", "", "-", "-"},       {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(str_replace(c.text, c.pattern, c.replacement), c.want) << c.text;
  // An empty needle is contained in any text.
  EXPECT_TRUE(str_contains("abc", ""));
  EXPECT_TRUE(str_contains("abc", "bc"));
  EXPECT_FALSE(str_contains("abc", "cb"));
}

TEST(CharacterHelpers, CountCharactersNotBytes) {
  // "déjà" has four characters in six bytes. The count is in characters, and a count past the end
  // returns the whole text.
  EXPECT_EQ(index::first_chars("déjà vu", 4), "déjà");
  EXPECT_EQ(index::first_chars("déjà", 10), "déjà");
  EXPECT_EQ(index::first_chars("déjà", 0), "");
  EXPECT_THAT(sources::to_chars("dé€𝄞"), ElementsAre(U'd', U'é', U'€', U'𝄞'));
  // An ill-formed byte decodes as U+FFFD, and decoding then goes on with the next byte.
  EXPECT_THAT(sources::to_chars("a\xFF"
                                "b"),
              ElementsAre(U'a', U'\uFFFD', U'b'));
}

TEST(ListHelpers, ExactMembership) {
  const std::vector<std::string> list{"Alpha", "beta"};
  EXPECT_TRUE(list_contains(list, "beta"));
  // Membership is case-sensitive, so "alpha" does not match "Alpha".
  EXPECT_FALSE(list_contains(list, "alpha"));
  const std::set<std::string> a{"the", "cat", "sat"};
  const std::unordered_set<std::string> b{"cat", "sat", "mat", "The"};
  // Only "cat" and "sat" are in both sets; "the" and "The" differ by case.
  EXPECT_EQ(count_shared_words(a, b), 2u);
}

}  // namespace
}  // namespace kestle::util
