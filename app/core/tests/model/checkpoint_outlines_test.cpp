// The memo of outlines of stored texts: it hands out what a fresh read of the text would give, per
// project and across eviction, and damage that a fresh read would find still shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/util.hpp"
#include "error_of.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "paragraph_diff_text.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::everything;

// A file changed in the present tick of the file clock is not kept (a change within the same tick could
// keep its stamp), so the files are left to age past it before the memo is tried.
void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

std::string fresh(const fs::path& project, const std::string& digest) {
  return everything(diff::unchanged_outline(detail::stored_text(store::get(store::Store{project}, digest))));
}

std::string kept(OutlineMemo& memo, const fs::path& project, const std::string& digest) {
  return everything(memo.outline(project, digest));
}

// Long enough to be stored in chunks, with headings throughout.
std::string long_text() {
  std::string out = "Before any heading";
  for (int i = 0; i < 3000; ++i) {
    out +=
        i % 100 == 0 ? "\n## Part " + std::to_string(i) : "\nA paragraph of some length, number " + std::to_string(i);
  }
  return out;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = {
      "",
      "no heading\nat all",
      "lead\n# One\nbody\n## *Two* marked\n\n\f\n# Three",
      "\xFF ill-formed\n# Still \xC3 a heading",
      long_text(),
  };
  return all;
}

std::vector<std::string> put_all(const fs::path& project) {
  const store::Store store = store::open(project);
  std::vector<std::string> digests;
  for (const std::string& text : texts()) digests.push_back(store::put(store, text));
  return digests;
}

TEST(OutlineMemo, GivesWhatAFreshReadGivesInEveryProject) {
  testing::TempFolder tmp;
  const std::vector<std::string> digests = put_all(tmp / "a");
  ASSERT_TRUE(fs::exists(store::split_path(store::Store{tmp / "a"}, digests.back())));  // the long text is split
  let_the_clock_move();
  OutlineMemo memo(100, 1u << 20);
  for (int round = 0; round < 2; ++round) {
    for (const std::string& d : digests) EXPECT_EQ(kept(memo, tmp / "a", d), fresh(tmp / "a", d)) << round;
  }
  EXPECT_EQ(memo.entries(), digests.size());

  // The same texts in another project are read there once, and kept apart.
  put_all(tmp / "b");
  let_the_clock_move();
  for (int round = 0; round < 2; ++round) {
    for (const std::string& d : digests) EXPECT_EQ(kept(memo, tmp / "b", d), fresh(tmp / "b", d)) << round;
  }
  EXPECT_EQ(memo.entries(), 2 * digests.size());
}

TEST(OutlineMemo, KeepsWithinItsBoundsAndGivesTheSameAfterEviction) {
  testing::TempFolder tmp;
  const std::vector<std::string> digests = put_all(tmp.path());
  let_the_clock_move();

  OutlineMemo by_entries(2, 1u << 20);
  for (int round = 0; round < 3; ++round) {
    for (const std::string& d : digests) {
      EXPECT_EQ(kept(by_entries, tmp.path(), d), fresh(tmp.path(), d));
      EXPECT_LE(by_entries.entries(), 2u);
    }
  }
  EXPECT_EQ(by_entries.entries(), 2u);

  // Room for about one entry: the bytes bound the memo, not the count.
  OutlineMemo one(100, 1u << 20);
  (void)one.outline(tmp.path(), digests.back());
  OutlineMemo by_bytes(100, one.bytes() + one.bytes() / 2);
  for (int round = 0; round < 3; ++round) {
    for (const std::string& d : digests) {
      EXPECT_EQ(kept(by_bytes, tmp.path(), d), fresh(tmp.path(), d));
      EXPECT_LE(by_bytes.bytes(), one.bytes() + one.bytes() / 2);
    }
  }
  OutlineMemo none(100, 0);
  EXPECT_EQ(kept(none, tmp.path(), digests[2]), fresh(tmp.path(), digests[2]));
  EXPECT_EQ(none.entries(), 0u);
}

TEST(OutlineMemo, DamageAFreshReadWouldFindStillShows) {
  const std::string text = texts()[2];
  const std::string digest = util::sha256_hex(text);
  struct Case {
    const char* what;
    std::function<void(const store::Store&)> damage;
  };
  const Case cases[] = {
      {"rewritten in place, same length",
       [&](const store::Store& s) { util::write_file(store::object_path(s, digest), std::string(text.size(), 'x')); }},
      {"truncated", [&](const store::Store& s) { fs::resize_file(store::object_path(s, digest), 3); }},
      {"removed", [&](const store::Store& s) { fs::remove(store::object_path(s, digest)); }},
      {"replaced by a link to a sound copy",
       [&](const store::Store& s) {
         const fs::path object = store::object_path(s, digest);
         fs::copy_file(object, s.root / "copy");
         fs::remove(object);
         fs::create_symlink(s.root / "copy", object);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder tmp;
    const store::Store sound = store::open(tmp / "sound");
    const store::Store damaged = store::open(tmp / "damaged");
    store::put(sound, text);
    store::put(damaged, text);
    let_the_clock_move();
    OutlineMemo memo(100, 1u << 20);
    EXPECT_EQ(kept(memo, sound.root, digest), fresh(sound.root, digest));
    EXPECT_EQ(kept(memo, damaged.root, digest), fresh(damaged.root, digest));

    c.damage(damaged);
    const std::string expected = error_of([&] { store::get(damaged, digest); });
    ASSERT_NE(expected, "(no error)");
    EXPECT_EQ(error_of([&] { memo.outline(damaged.root, digest); }), expected);
    // A failed read keeps nothing, and the same text elsewhere is untouched.
    EXPECT_EQ(error_of([&] { memo.outline(damaged.root, digest); }), expected);
    EXPECT_EQ(memo.entries(), 1u);
    EXPECT_EQ(kept(memo, sound.root, digest), fresh(sound.root, digest));
  }

  // A chunk of a long text changed after its outline was kept.
  testing::TempFolder tmp;
  const store::Store s = store::open(tmp.path());
  const std::string long_digest = store::put(s, long_text());
  let_the_clock_move();
  OutlineMemo memo(100, 1u << 20);
  EXPECT_EQ(kept(memo, s.root, long_digest), fresh(s.root, long_digest));
  const std::string list = util::read_file(store::split_path(s, long_digest));
  const fs::path chunk = store::object_path(s, list.substr(0, 64));
  util::write_file(chunk, util::read_file(chunk) + " ");
  EXPECT_EQ(error_of([&] { memo.outline(s.root, long_digest); }),
            "the store is damaged: object " + long_digest + " does not hold the bytes it is named for");
}

TEST(OutlineMemo, ManyThreadsAtOnceGetWhatAFreshReadGives) {
  testing::TempFolder tmp;
  const std::vector<std::string> digests = put_all(tmp.path());
  let_the_clock_move();
  std::vector<std::string> expected;
  for (const std::string& d : digests) expected.push_back(fresh(tmp.path(), d));

  OutlineMemo memo(2, 1u << 20);  // small enough that the threads evict each other's entries
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 200; ++i) {
        const std::size_t k = (i + t) % digests.size();
        if (kept(memo, tmp.path(), digests[k]) != expected[k]) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_LE(memo.entries(), 2u);
}

}  // namespace
}  // namespace kestle::checkpoint
