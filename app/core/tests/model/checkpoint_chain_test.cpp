/*
 * Tests the per-work chain of checkpoint entries that append_to_chain extends and load_chain reads
 * back. Each append links to the id of the entry before it, and that id is the SHA-256 of the
 * entry's exact JSON bytes. Those bytes are saved both as a chain-folder file named by the id and
 * as a store object. The tests also pin the exact encoding and the tolerant reading of
 * hand-written files. They cover fork ordering, and the errors for folder problems and bad work
 * identities.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/util.hpp"
#include "error_of.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Hex digests stand in for text hashes; hashes() maps them back to "1" and "2" so expected chains
// read plainly.
const std::string kText1 = util::sha256_hex("one");
const std::string kText2 = util::sha256_hex("two");

std::vector<std::string> hashes(const std::vector<Entry>& chain) {
  std::vector<std::string> out;
  // Any other hash passes through unchanged, so the fork test's "root", "a" and "b" appear as
  // written.
  for (const auto& e : chain) out.push_back(e.text_hash == kText1 ? "1" : e.text_hash == kText2 ? "2" : e.text_hash);
  return out;
}

// Writes an entry file as an append would, without the checks.
std::string put_entry(const fs::path& project, const Entry& e) {
  // Skips append_to_chain's refusals, so tests can lay out forks and parents that no stored entry
  // has.
  const std::string bytes = write_chain_entry_json(e);
  const std::string id = util::sha256_hex(bytes);
  fs::create_directories(chain_dir(project, e.work));
  util::write_file(chain_dir(project, e.work) / (id + ".json"), bytes);
  return id;
}

TEST(Chain, RefusesUnchangedTextUnlessItIsACut) {
  testing::TempFolder dir;
  // A work with no chain folder yet reads as an empty chain, not as an error.
  EXPECT_TRUE(load_chain(dir.path(), "book").empty());

  const Entry first = append_to_chain(dir.path(), "book", kText1, false, std::nullopt);
  EXPECT_EQ(first.parent, std::nullopt);
  EXPECT_EQ(first.format, 13u);
  EXPECT_EQ(testing::error_of([&] { append_to_chain(dir.path(), "book", kText1, false, std::nullopt); }),
            "this text is already the latest entry in the chain");
  // A cut is accepted even when its text equals the latest entry's, and it may carry an asserted
  // date.
  const Entry cut = append_to_chain(dir.path(), "book", kText1, true, "2021-03-04");
  const Entry again = append_to_chain(dir.path(), "book", kText1, true, std::nullopt);
  // After two cuts, a plain append of the same text is still refused, because the text is compared
  // with the latest entry whatever kind it is.
  EXPECT_EQ(testing::error_of([&] { append_to_chain(dir.path(), "book", kText1, false, std::nullopt); }),
            "this text is already the latest entry in the chain");
  const Entry next = append_to_chain(dir.path(), "book", kText2, false, std::nullopt);

  // Cuts link like any other entry, so the chain is first, cut, again, next.
  EXPECT_EQ(cut.parent, chain_entry_id(first));
  EXPECT_EQ(next.parent, chain_entry_id(again));
  const auto chain = load_chain(dir.path(), "book");
  EXPECT_THAT(chain, ElementsAre(first, cut, again, next));

  // Each entry is its file, named by its id, and the same bytes are in the store.
  std::size_t files = 0;
  // One file per entry: four appends leave exactly four files, each named by the digest of its own
  // bytes.
  for (const auto& f : fs::directory_iterator(chain_dir(dir.path(), "book"))) {
    ++files;
    const std::string bytes = util::read_file(f.path());
    EXPECT_EQ(f.path().filename().string(), util::sha256_hex(bytes) + ".json");
    EXPECT_EQ(store::get(store::Store{dir.path()}, util::sha256_hex(bytes)), bytes);
  }
  EXPECT_EQ(files, 4u);
}

TEST(Chain, EntryBytesAreExactAndReEncodeToTheirFile) {
  Entry e{13, "book", std::nullopt, kText1, 1700000000000, false, std::nullopt};
  // Keys come in a fixed order, a missing parent is written as null, and asserted is left out when
  // absent.
  EXPECT_EQ(write_chain_entry_json(e), R"({"format":13,"work":"book","parent":null,"text_hash":")" + kText1 +
                                           R"(","local_time_ms":1700000000000,"cut":false})");
  e.parent = "p";
  e.cut = true;
  e.asserted = "2020";
  EXPECT_EQ(write_chain_entry_json(e), R"({"format":13,"work":"book","parent":"p","text_hash":")" + kText1 +
                                           R"(","local_time_ms":1700000000000,"cut":true,"asserted":"2020"})");

  // A respaced file and an array form read as the same entries and still link by recomputed id.
  testing::TempFolder dir;
  const fs::path folder = chain_dir(dir.path(), "book");
  fs::create_directories(folder);
  const Entry root{13, "book", std::nullopt, kText1, 5, false, std::nullopt};
  // The reader accepts any key order, extra spacing, unknown keys and a trailing newline. Missing
  // parent and cut read as none and false. The file name need not be the entry's id.
  util::write_file(folder / "anything.json", "{ \"local_time_ms\" : 5, \"text_hash\" : \"" + kText1 +
                                                 "\", \"work\":\"book\", \"format\":13, \"other\": [1] }\n");
  // Array form, by position: format, work, parent, text hash, time. Its parent is root's id
  // computed from root's re-encoded bytes, not from the file name "anything.json".
  util::write_file(folder / "second.json", "[13,\"book\",\"" + chain_entry_id(root) + "\",\"" + kText2 + "\",6]");
  // A truncated JSON file and a non-.json file are skipped rather than failing the load, so the
  // chain still has two entries.
  util::write_file(folder / "broken.json", "{\"format\":13");
  util::write_file(folder / "ignored.txt", "not an entry");
  const auto chain = load_chain(dir.path(), "book");
  EXPECT_THAT(hashes(chain), ElementsAre("1", "2"));
  EXPECT_EQ(chain[0], root);
  // The next append links to the recomputed id of the last loaded entry.
  EXPECT_EQ(append_to_chain(dir.path(), "book", kText1, false, std::nullopt).parent, chain_entry_id(chain[1]));
}

TEST(Chain, ForksContinueWithTheFirstListedChildAndTheRestFollow) {
  testing::TempFolder dir;
  const Entry root{13, "w", std::nullopt, "root", 1, false, std::nullopt};
  const std::string root_id = put_entry(dir.path(), root);
  const Entry a{13, "w", root_id, "a", 2, false, std::nullopt};
  const Entry b{13, "w", root_id, "b", 3, false, std::nullopt};
  // Its parent matches no stored entry.
  const Entry orphan{13, "w", std::string(64, '0'), "orphan", 4, false, std::nullopt};
  put_entry(dir.path(), a);
  put_entry(dir.path(), b);
  put_entry(dir.path(), orphan);

  // The listing order decides; read it the way the loader does.
  std::vector<std::string> listed;
  // Listing order differs across filesystems, so the expected order is built from the same listing
  // the loader uses.
  for (const auto& f : detail::json_files(chain_dir(dir.path(), "w"))) {
    const std::string stem = f.stem().string();
    if (stem == chain_entry_id(a)) listed.push_back("a");
    if (stem == chain_entry_id(b)) listed.push_back("b");
    if (stem == chain_entry_id(orphan)) listed.push_back("orphan");
  }
  // The first listed child of root that is not the orphan continues the chain, and the other
  // entries follow in listing order. For example, listed {orphan, b, a} gives root, b, orphan, a.
  std::vector<std::string> want{"root", listed[0] == "orphan" ? listed[1] : listed[0]};
  for (const auto& name : listed) {
    if (name != want[1]) want.push_back(name);
  }
  EXPECT_THAT(hashes(load_chain(dir.path(), "w")), ::testing::ElementsAreArray(want));
}

TEST(Chain, FolderErrorsAndBadIdentitiesAreReported) {
  testing::TempFolder dir;
  // Makes works/file a plain file, so reading it as a chain folder fails with an OS error whose
  // code ends the message.
  fs::create_directories(dir.path() / "works");
  util::write_file(dir.path() / "works" / "file", "");
  EXPECT_THAT(testing::error_of([&] { load_chain(dir.path(), "file"); }), ::testing::EndsWith("(os error 20)"));
  // Empty names, names with a path separator and ".." are refused by both load and append with the
  // same message prefix.
  for (const char* bad : {"..", "../x", "a/b", ""}) {
    EXPECT_THAT(testing::error_of([&] { load_chain(dir.path(), bad); }), ::testing::StartsWith("not a work identity: "))
        << bad;
    EXPECT_THAT(testing::error_of([&] { append_to_chain(dir.path(), bad, kText1, false, std::nullopt); }),
                ::testing::StartsWith("not a work identity: "));
  }
}

}  // namespace
}  // namespace kestle::checkpoint
