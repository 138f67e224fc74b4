#include "model/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <random>
#include <set>

#include "base/util.hpp"
#include "temp_folder.hpp"

namespace kestle::store {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Every regular file under the store, relative to the project, with its inode: a rewrite by
// rename shows up as a changed inode.
std::map<std::string, ino_t> snapshot(const fs::path& root) {
  std::map<std::string, ino_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    out[fs::relative(entry.path(), root).string()] = st.st_ino;
  }
  return out;
}

std::vector<std::string> added(const std::map<std::string, ino_t>& before, const std::map<std::string, ino_t>& after) {
  std::vector<std::string> out;
  for (const auto& [name, ino] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != ino) out.push_back(name);
  }
  return out;
}

std::string xor_pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i % 256) ^ ((i / 256) % 256));
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  util::Lines lines{text};
  while (auto line = util::next_line(lines)) out.emplace_back(*line);
  return out;
}

// The cutting rule as plainly stated, every byte entering the rolling value.
std::vector<std::size_t> reference_chunk_ends(std::string_view bytes) {
  const auto& table = gear_table();
  std::vector<std::size_t> ends;
  std::uint64_t v = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    v = 2 * v + table[static_cast<std::uint8_t>(bytes[i])];
    const std::size_t len = i + 1 - start;
    if (len >= kMinChunk && (len >= kMaxChunk || (v & 0x1FFF) == 0)) {
      ends.push_back(i + 1);
      start = i + 1;
      v = 0;
    }
  }
  if (start < bytes.size()) ends.push_back(bytes.size());
  return ends;
}

class StoreTest : public ::testing::Test {
 protected:
  testing::TempFolder tmp;
  Store store = open(tmp.path());
};

TEST(GearTable, FirstEntry) {
  init_gear_table();
  EXPECT_EQ(gear_table()[0], 0x6E789E6AA1B965F4ULL);
}

TEST(ChunkEnds, CutsWhereTheRuleSays) {
  EXPECT_THAT(chunk_ends(std::string(100000, '\0')), ElementsAre(65536, 100000));
  EXPECT_THAT(chunk_ends(xor_pattern(100000)),
              ElementsAre(5675, 22123, 30283, 38571, 55019, 63179, 71211, 87659, 95819, 100000));
  EXPECT_THAT(chunk_ends(""), ElementsAre());
  EXPECT_THAT(chunk_ends("short"), ElementsAre(5));
}

TEST(ChunkEnds, SameAsFeedingEveryByte) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const std::string bytes = random_bytes(300000 + seed * 777, seed);
    EXPECT_THAT(chunk_ends(bytes), ElementsAreArray(reference_chunk_ends(bytes))) << "seed " << seed;
  }
}

TEST_F(StoreTest, OpenMakesTheThreeFolders) {
  for (const char* folder : {"objects", "split", "checkpoints"}) EXPECT_TRUE(fs::is_directory(tmp / folder));
  EXPECT_NO_THROW(open(tmp.path()));
}

TEST_F(StoreTest, WholeUpToSixtyFourKibibytesChunkedBeyond) {
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
    const std::string bytes(size, 'w');
    const std::string digest = put(store, bytes);
    EXPECT_EQ(digest, util::sha256_hex(bytes));
    EXPECT_EQ(util::read_file(object_path(store, digest)), bytes);
    EXPECT_FALSE(fs::exists(split_path(store, digest)));
  }
  const std::string big(65537, 'w');
  const std::string digest = put(store, big);
  EXPECT_FALSE(fs::exists(object_path(store, digest)));
  EXPECT_TRUE(fs::exists(split_path(store, digest)));
  EXPECT_EQ(get(store, digest), big);
}

TEST_F(StoreTest, ZerosAreTwoChunksAndNothingElse) {
  const std::string bytes(100000, '\0');
  const auto before = snapshot(tmp.path());
  const std::string digest = put(store, bytes);

  const std::string first = util::sha256_hex(bytes.substr(0, 65536));
  const std::string second = util::sha256_hex(bytes.substr(65536));
  EXPECT_EQ(util::read_file(split_path(store, digest)), first + "\n" + second + "\n");
  std::vector<std::string> want{fs::relative(object_path(store, first), tmp.path()).string(),
                                fs::relative(object_path(store, second), tmp.path()).string(),
                                fs::relative(split_path(store, digest), tmp.path()).string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(added(before, snapshot(tmp.path())), want);
  EXPECT_EQ(get(store, digest), bytes);
}

TEST_F(StoreTest, PatternIsTenChunksReadBackWhole) {
  const std::string bytes = xor_pattern(100000);
  const std::string digest = put(store, bytes);
  const auto lines = split_lines(util::read_file(split_path(store, digest)));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(util::read_file(object_path(store, lines[0])), bytes.substr(0, 5675));
  EXPECT_EQ(get(store, digest), bytes);
}

TEST_F(StoreTest, SecondPutWritesNothing) {
  for (const std::string& bytes : {std::string("a short text"), xor_pattern(200000)}) {
    const std::string digest = put(store, bytes);
    const auto before = snapshot(tmp.path());
    EXPECT_EQ(put(store, bytes), digest);
    EXPECT_EQ(snapshot(tmp.path()), before);
  }
}

TEST_F(StoreTest, SharedChunksAreNotWrittenAgain) {
  const std::string original = random_bytes(200000, 7);
  put(store, original);
  std::string edited = original;
  edited.replace(150000, 5, "EDIT!");
  const auto before = snapshot(tmp.path());
  const std::string digest = put(store, edited);

  const auto chunk_names = [](const std::string& bytes) {
    std::set<std::string> names;
    std::size_t start = 0;
    for (std::size_t end : chunk_ends(bytes)) {
      names.insert(util::sha256_hex(bytes.substr(start, end - start)));
      start = end;
    }
    return names;
  };
  std::vector<std::string> want{fs::relative(split_path(store, digest), tmp.path()).string()};
  const auto old_names = chunk_names(original);
  for (const auto& name : chunk_names(edited)) {
    if (!old_names.contains(name)) want.push_back(fs::relative(object_path(store, name), tmp.path()).string());
  }
  std::sort(want.begin(), want.end());
  EXPECT_LT(want.size(), chunk_names(edited).size());
  EXPECT_EQ(added(before, snapshot(tmp.path())), want);
  EXPECT_EQ(get(store, digest), edited);
}

// Files under the store whose names are temporary ones.
std::size_t temporary_files(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) n += entry.path().extension() == ".tmp" ? 1 : 0;
  return n;
}

TEST_F(StoreTest, ABatchPutsItsObjectsInPlaceOnlyAtItsCommit) {
  const std::string chunked(200000, '\0');  // three equal chunks and a short one
  std::string small, big;
  {
    Batch batch(store);
    small = batch.put("a note");
    big = batch.put(chunked);
    EXPECT_EQ(batch.put("a note"), small);
    // Nothing stands under a name before its bytes are flushed: a later put would trust it.
    EXPECT_THROW(get(store, small), Error);
    EXPECT_THROW(get(store, big), Error);
    // Each new file once, though "a note" came twice and chunks repeat: the note, each
    // distinct chunk and the split list.
    std::set<std::string> chunks;
    std::size_t start = 0;
    for (std::size_t end : chunk_ends(chunked)) {
      chunks.insert(util::sha256_hex(chunked.substr(start, end - start)));
      start = end;
    }
    EXPECT_LT(chunks.size(), chunk_ends(chunked).size());
    EXPECT_EQ(temporary_files(tmp.path()), 1 + chunks.size() + 1);
  }
  // Dropped without a commit: its temporary files go, nothing was put in place.
  EXPECT_EQ(temporary_files(tmp.path()), 0u);
  EXPECT_THROW(get(store, small), Error);

  Batch batch(store);
  batch.put("a note");
  batch.put(chunked);
  batch.commit();
  EXPECT_EQ(get(store, small), "a note");
  EXPECT_EQ(get(store, big), chunked);
  EXPECT_EQ(temporary_files(tmp.path()), 0u);
}

TEST_F(StoreTest, ABatchWritesItsRecordOnlyOnceItsObjectsAreInPlace) {
  const fs::path record = tmp / "checkpoints" / "record.json";
  {
    Batch batch(store);
    const std::string digest = batch.put("a note");
    // A flush that fails (here: the store's folder is gone) is the batch's error: the record
    // that would name the object is not written.
    fs::remove_all(tmp / "objects");
    EXPECT_THROW(batch.write_record(record, digest), Error);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_THROW(get(store, digest), Error);
  }
  EXPECT_EQ(temporary_files(tmp.path()), 0u);

  open(tmp.path());
  Batch batch(store);
  const std::string digest = batch.put("a note");
  batch.write_record(record, digest);
  EXPECT_EQ(util::read_file(record), digest);
  EXPECT_EQ(get(store, digest), "a note");
  EXPECT_EQ(temporary_files(tmp.path()), 0u);
}

std::size_t open_files() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A batch keeps a few of its files open until its flush: whether it commits, writes a record or is
// dropped, with fewer files than it keeps open or more, none stays open and every object is in place.
TEST_F(StoreTest, ABatchLetsGoOfItsFilesHoweverItEnds) {
  enum class End { commit, record, dropped };
  for (const std::size_t count : {3u, 100u}) {
    for (const End end : {End::commit, End::record, End::dropped}) {
      const std::size_t before = open_files();
      std::vector<std::string> digests;
      {
        Batch batch(store);
        for (std::size_t i = 0; i < count; ++i) {
          digests.push_back(batch.put("object " + std::to_string(count) + " " + std::to_string(static_cast<int>(end)) +
                                      " " + std::to_string(i)));
        }
        if (end == End::commit) batch.commit();
        if (end == End::record) batch.write_record(tmp / "checkpoints" / "record.json", digests.back());
      }
      EXPECT_EQ(open_files(), before) << count << " objects";
      EXPECT_EQ(temporary_files(tmp.path()), 0u);
      for (const std::string& digest : digests) {
        if (end == End::dropped) {
          EXPECT_THROW(get(store, digest), Error);
        } else {
          EXPECT_NO_THROW(get(store, digest)) << count << " objects";
        }
      }
      if (end == End::record) {
        EXPECT_EQ(util::read_file(tmp / "checkpoints" / "record.json"), digests.back());
      }
    }
  }
}

// Long texts are cut in pieces on several threads: random stretches (cut by content) between
// runs of zeros (no place to cut, so 64 KiB cuts that straddle the pieces' borders).
std::string long_text(unsigned seed) {
  std::string out;
  std::mt19937_64 rng(seed);
  while (out.size() < (3u << 20)) {
    out += random_bytes(1000 + rng() % 150000, static_cast<unsigned>(rng()));
    out.append(rng() % 300000, '\0');
  }
  return out;
}

// A long text with a cut just past 256 KiB, where the threads' second piece of the search begins:
// the rolling value there must cover bytes of the piece before.
std::string cut_past_a_border() {
  constexpr std::size_t border = std::size_t{1} << 18;
  std::string text = random_bytes(3u << 20, 9);
  // Zeros hold no place to cut, so the cut before the border falls well before it.
  std::fill(text.begin() + border - 20000, text.begin() + border + 20000, '\0');
  std::mt19937_64 rng(10);
  const auto& table = gear_table();
  for (;;) {
    for (std::size_t i = border - 7; i < border + 6; ++i) text[i] = static_cast<char>(rng());
    // Where, from the zeros on, the low 13 bits of the rolling value are first zero.
    std::uint64_t v = 0;
    std::size_t first = 0;
    for (std::size_t i = border - 20; i < border + 30 && first == 0; ++i) {
      v = 2 * v + table[static_cast<std::uint8_t>(text[i])];
      if ((v & 0x1FFF) == 0) first = i;
    }
    if (first >= border && first < border + 6) return text;
  }
}

TEST(HashContent, LongTextsAsIfHashedOneAfterTheOther) {
  for (unsigned seed = 0; seed <= 3; ++seed) {
    const std::string text = seed == 0 ? cut_past_a_border() : long_text(seed);
    const Hashed hashed = hash_content(text);
    EXPECT_EQ(hashed.digest, util::sha256_hex(text));
    const auto ends = reference_chunk_ends(text);
    ASSERT_THAT(hashed.ends, ElementsAreArray(ends)) << "seed " << seed;
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      EXPECT_EQ(hashed.chunks[i], util::sha256_hex(text.substr(start, ends[i] - start))) << "chunk " << i;
      start = ends[i];
    }
  }
}

// Every file under the objects folder.
std::set<std::string> object_files(const Store& store) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(store.root / "objects")) {
    if (entry.is_regular_file()) out.insert(entry.path().string());
  }
  return out;
}

TEST_F(StoreTest, ALongTextWhoseWriteFailsOnOneThreadLeavesNothing) {
  const std::string text = long_text(4);
  const Hashed hashed = hash_content(text);
  // A file where one chunk's two-digit folder should be: that chunk's write fails, wherever it runs.
  const fs::path blocker = object_path(store, hashed.chunks[hashed.chunks.size() / 2]).parent_path();
  util::write_file(blocker, "");
  EXPECT_THROW(put(store, text), Error);
  EXPECT_EQ(temporary_files(tmp.path()), 0u);
  EXPECT_EQ(object_files(store), std::set<std::string>{blocker.string()});
  EXPECT_FALSE(fs::exists(split_path(store, hashed.digest)));

  fs::remove(blocker);
  EXPECT_EQ(put(store, text), hashed.digest);
  EXPECT_EQ(get(store, hashed.digest), text);
}

TEST_F(StoreTest, ALongTextsSplitListWaitsForEveryChunk) {
  const std::string text = long_text(5);
  const Hashed hashed = hash_content(text);
  const fs::path blocked = object_path(store, hashed.chunks[hashed.chunks.size() / 3]);
  {
    Batch batch(store);
    batch.put(text);
    // A folder where one chunk goes: its rename fails, and the split list must not be in place.
    fs::create_directories(blocked);
    EXPECT_THROW(batch.commit(), Error);
    EXPECT_FALSE(fs::exists(split_path(store, hashed.digest)));
  }
  EXPECT_EQ(temporary_files(tmp.path()), 0u);
  fs::remove(blocked);
  EXPECT_EQ(put(store, text), hashed.digest);
  EXPECT_EQ(get(store, hashed.digest), text);
}

TEST_F(StoreTest, SplitListWithBlankLinesAndCarriageReturnsReadsTheSame) {
  const std::string a(3000, 'a'), b(3000, 'b');
  const std::string ha = write_object(store, util::sha256_hex(a), a);
  const std::string hb = write_object(store, util::sha256_hex(b), b);
  const std::string whole = util::sha256_hex(a + b);
  fs::create_directories(split_path(store, whole).parent_path());
  util::write_file(split_path(store, whole), "\n" + ha + "\r\n\r\n\n" + hb);
  EXPECT_EQ(get(store, whole), a + b);
}

TEST_F(StoreTest, ReadErrors) {
  struct Case {
    const char* what;
    std::string split_list;  // empty: no split list at all
    std::string message;
  };
  const std::string missing_chunk = util::sha256_hex("never stored");
  const Case cases[] = {
      {"neither object nor split list", "", "No such file or directory (os error 2)"},
      {"chunk missing", missing_chunk + "\n", "No such file or directory (os error 2)"},
      {"split list not UTF-8", "\xFF\n", "Invalid or incomplete multibyte or wide character (os error 84)"},
  };
  for (const auto& c : cases) {
    const std::string digest = util::sha256_hex(c.what);
    if (!c.split_list.empty()) {
      fs::create_directories(split_path(store, digest).parent_path());
      util::write_file(split_path(store, digest), c.split_list);
    }
    try {
      get(store, digest);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

TEST(StoreNames, NamesThatAreNotDigestsAreRefusedBeforeAnyPath) {
  // The project sits one level down so that an escape upwards would still land in the private folder.
  testing::TempFolder tmp;
  Store store = open(tmp / "project");
  const std::string digest = util::sha256_hex("x");
  const std::string names[] = {"../x",
                               digest.substr(1),
                               digest + "0",
                               "/etc/passwd",
                               "",
                               "ABCDEF" + digest.substr(6),
                               "../../" + digest.substr(6)};
  const auto before = snapshot(tmp.path());
  for (const std::string& name : names) {
    const std::function<void()> calls[] = {
        [&] { get(store, name); },
        [&] { object_path(store, name); },
        [&] { split_path(store, name); },
        [&] { write_object(store, name, "x"); },
    };
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << name << ": accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
        EXPECT_THAT(e.what(), HasSubstr("not a content digest: \"" + name + "\""));
      }
    }
  }
  EXPECT_EQ(snapshot(tmp.path()), before);
}

}  // namespace
}  // namespace kestle::store
