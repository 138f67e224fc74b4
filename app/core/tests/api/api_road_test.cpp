// The request road: decoding, dispatch and how every outcome reaches the page as text.
#include <new>
#include <stdexcept>
#include <string>

#include "api/main.hpp"
#include "api_scenario.hpp"
#include "base/error.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
using Road = Scenario;

// A request that fails to decode gets the decoder's message alone, with nothing added.
TEST_F(Road, DecodingFailuresAreTheWholeAnswer) {
  expect_refusals({
      {nullptr, "invalid type: null, expected internally tagged enum Request"},
      {{{"cmd", "canonical"}}, "missing field `paragraphs`"},
      {{{"cmd", "canonical"}, {"paragraphs", "x"}}, "invalid type: string \"x\", expected a sequence"},
  });
  // rfind at position 0 checks only the prefix, so the test holds whatever commands follow `log`
  // in the list.
  EXPECT_EQ(fails({{"cmd", "Canonical"}}).rfind("unknown variant `Canonical`, expected one of `log`, ", 0), 0u);
}

// An Error gives its own message, a standard exception gets "the request could not be run: "
// before what(), and any other thrown value is reported as an unknown failure.
TEST_F(Road, FailuresOfTheCoreItselfEndOnlyTheirRequest) {
  struct Case {
    std::function<json()> work;
    std::string error;
  } cases[] = {
      {[]() -> json { throw Error(ErrorKind::NotFound, "no tab named \"x\""); }, "no tab named \"x\""},
      {[]() -> json { throw Error::os(2); }, "No such file or directory (os error 2)"},
      {[]() -> json { throw std::out_of_range("vector index"); }, "the request could not be run: vector index"},
      {[]() -> json { throw std::bad_alloc(); }, "the request could not be run: std::bad_alloc"},
      {[]() -> json { throw 7; }, "the request could not be run: an unknown failure"},
  };
  for (auto& c : cases) {
    main::Outcome out = main::answer(c.work);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.error, c.error);
    // The next request is served as usual.
    EXPECT_EQ(ok({{"cmd", "canonical"}, {"paragraphs", json::array()}})["text"], "");
  }
}

TEST_F(Road, ABareReplyValueIsTheAnswer) {
  // A null reply still counts as success, and reply holds the null value.
  main::Outcome out = main::answer([] { return json(nullptr); });
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.reply->is_null());
}

}  // namespace
}  // namespace kestle::testing
