// The reference lists: their line rules, the gzip check and the lists built into the program.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>

#include "error_of.hpp"
#include "writing/habits.hpp"

namespace kestle::testing {
namespace {

// A phrase line needs one tab and an unsigned decimal that fits 32 bits, with no sign, fraction,
// trailing blank or second tab; a CR before the LF is dropped. Lines starting with # are read only
// for the exact keys #shape:, #opener:, #words and #sentences. So #WORDS, #openers and a bare #
// are skipped, and "#shape:" alone gives the empty shape name.
TEST(HabitBaseline, FictionLineRules) {
  habits::HabitBaseline b;
  habits::add_fiction_lines(b,
                            "the\t+12\n"
                            "minus\t-1\n"
                            "fraction\t1.5\n"
                            "blank after\t12 \n"
                            "empty\t\n"
                            "no tab 4\n"
                            "two\ttabs\t3\n"
                            "big\t4294967296\n"
                            "max\t4294967295\n"
                            "[she] said\t9\r\n"
                            "#shape:\t5\n"
                            "#shape:tag-ly\t7\n"
                            "#opener:[she] said [her]\t3\n"
                            "#WORDS\t99\n"
                            "#openers\t4\n"
                            "#\t4\n"
                            "#words\t100\t\n"
                            "the\t13");
  EXPECT_EQ(b.phrases,
            (std::unordered_map<std::string, std::uint32_t>{{"the", 13}, {"max", 4294967295u}, {"[she] said", 9}}));
  EXPECT_EQ(b.shapes, (std::unordered_map<std::string, std::uint32_t>{{"", 5}, {"tag-ly", 7}}));
  EXPECT_EQ(b.openers, (std::unordered_map<std::string, std::uint32_t>{{"[she] said [her]", 3}}));
  // With no #words or #sentences line read, both stay 1.0; a later call on the same baseline
  // replaces them.
  EXPECT_EQ(b.words, 1.0);
  EXPECT_EQ(b.sentences, 1.0);
  habits::add_fiction_lines(b, "#words\t3564695\n#sentences\t253330\n");
  EXPECT_EQ(b.words, 3564695.0);
  EXPECT_EQ(b.sentences, 253330.0);
}

// A word-rate line is the word, one tab and a decimal or exponent number. Lines that are empty,
// lack a tab, hold a non-number or are the commented line are skipped, and a trailing CR is
// dropped.
TEST(HabitBaseline, EnglishLineRules) {
  habits::HabitBaseline b;
  habits::add_english_lines(b,
                            "#\tthe comment line\t1\n"
                            "the\t5.370e-02\r\n"
                            "very\t0.001\n"
                            "\n"
                            "odd\tmany\n"
                            "notab\n"
                            "very\t1.000e-03");
  EXPECT_EQ(b.word_rates, (std::unordered_map<std::string, double>{{"the", 5.370e-02}, {"very", 1.000e-03}}));
}

std::string gzip(std::string_view text) {
  z_stream z{};
  // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer, here at level 9 with
  // memory level 9. The output buffer is compressBound plus 64 bytes for that header and trailer,
  // so one Z_FINISH call completes the stream.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = text.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(HabitBaseline, GzipOfUtf8TextOnly) {
  EXPECT_EQ(habits::gunzip_baseline(gzip("caf\u00e9\t3\n")), "caf\u00e9\t3\n");
  const std::string prefix = "the bundled habit baseline is a gzip of UTF-8 text: ";
  std::string broken_crc = gzip("abc\t1\n");
  // The gzip trailer is four CRC-32 bytes followed by four length bytes, so size − 6 falls inside
  // the CRC.
  broken_crc[broken_crc.size() - 6] ^= 0x55;
  // The other bad inputs are a stream cut to 12 bytes, text that is no gzip at all, and a gzip
  // whose text is not valid UTF-8. Each must fail with the same message prefix.
  for (const std::string& bad : {broken_crc, gzip("abc").substr(0, 12), std::string("plain"), gzip("caf\xe9\t3")}) {
    const std::string error = error_of([&] { habits::gunzip_baseline(bad); });
    EXPECT_TRUE(error.starts_with(prefix)) << error;
  }
}

// Four threads call load_baseline at once and must all get the same address, so the built-in lists
// are built once and shared.
TEST(HabitBaseline, TheBuiltInListsLoadOnceForAllThreads) {
  const habits::HabitBaseline* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &habits::load_baseline(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  const habits::HabitBaseline& b = *seen[0];
  EXPECT_GT(b.words, 500000.0);
  EXPECT_GT(b.sentences, 10000.0);
  EXPECT_EQ(b.shapes.size(), 4u);
  EXPECT_GT(b.phrases.at("the"), 10000u);
  EXPECT_GT(b.phrases.at("[she] said"), 10u);
  EXPECT_GT(b.word_rates.at("the"), 0.01);
  // The comment line of the English list is not read as a word.
  EXPECT_FALSE(b.word_rates.contains("#"));
  EXPECT_FALSE(b.phrases.contains("she"));  // pronouns are counted in their slots
}

}  // namespace
}  // namespace kestle::testing
