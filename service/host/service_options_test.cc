/*
 * Table-driven checks of how the pipe name is picked, covering repeated, empty and near-miss
 * arguments, then unset, empty and malformed values of the variable.
 */
#include "service/host/service_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace TavioIME {
namespace {

TEST(TestPipeFromArgumentsTest, LastNonEmptyOptionWins) {
  struct Case {
    std::vector<std::u16string_view> arguments;
    std::optional<std::u16string> pipe;
  };
  // Matching is exact and case-sensitive. Only the 12 characters of the option are cut off, so
  // "--test-pipe==x" keeps its second '=' and gives "=x".
  const Case cases[] = {
      {{}, std::nullopt},
      {{u"--test-pipe="}, std::nullopt},
      {{u"--test-pipe=\\\\.\\pipe\\a"}, u"\\\\.\\pipe\\a"},
      {{u"--test-pipe=a", u"--test-pipe=b"}, u"b"},
      {{u"--test-pipe=a", u"--test-pipe="}, u"a"},
      {{u"--test-pipe=a", u"--other", u"test-pipe=c", u"--TEST-PIPE=d"}, u"a"},
      {{u"--test-pipe==x"}, u"=x"},
      {{u"--test-pipe"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestPipeFromArguments(c.arguments), c.pipe);
  }
}

TEST(ResolvePipeNameTest, VariableAsItStandsWhenValid) {
  // A high surrogate at the very end, with no low one to complete it.
  const std::u16string lone_high =
      u"\\\\.\\pipe\\x" + std::u16string(1, 0xD800);
  const std::u16string lone_low = std::u16string(1, 0xDC00) + u"x";
  // A complete surrogate pair (U+1F600), which must pass unchanged.
  const std::u16string pair = u"p" + std::u16string{0xD83D, 0xDE00};
  struct Case {
    std::optional<std::u16string_view> variable;
    std::u16string pipe;
  };
  // Set but empty stays empty; only an unset or malformed value gives the default.
  const Case cases[] = {
      {std::nullopt, std::u16string(kDefaultPipeName)},
      {u"", u""},
      {u"\\\\.\\pipe\\test", u"\\\\.\\pipe\\test"},
      {u" spaced ", u" spaced "},
      {pair, pair},
      {lone_high, std::u16string(kDefaultPipeName)},
      {lone_low, std::u16string(kDefaultPipeName)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePipeName(c.variable), c.pipe);
  }
}

}  // namespace
}  // namespace TavioIME
