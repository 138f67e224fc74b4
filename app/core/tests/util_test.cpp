/*
 * Checks sha256_hex against two fixed digests, for the empty input and "abc", and checks that
 * Error::os puts the system's message before the code in parentheses.
 */
#include "util.hpp"

#include <gtest/gtest.h>

namespace kestle::util {
namespace {

TEST(Sha256Hex, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ErrorText, OsErrorCarriesCode) {
  EXPECT_EQ(std::string(Error::os(2).what()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestle::util
