/*
 * Pins the edges of decimal parsing and saturating addition, with values just below, at and just
 * above each limit.
 */
#include "protocol/numbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace TavioIME {
namespace {

TEST(ParseDecimalTest, DigitsOnlyWithinTheLimit) {
  struct Case {
    const char* text;
    uint64_t max;
    PlusSign plus;
    std::optional<uint64_t> value;
  };
  // The refusals fail at different steps. "+" is empty once its sign is removed, and "++1" loses
  // just one sign, so a non-digit comes first. "1 " and "1a" do parse a 1, but the parse stops
  // before the end of the text.
  const Case cases[] = {
      {"0", 255, PlusSign::Allowed, 0},
      {"255", 255, PlusSign::Allowed, 255},
      {"256", 255, PlusSign::Allowed, std::nullopt},
      {"+7", 255, PlusSign::Allowed, 7},
      {"+7", 255, PlusSign::Refused, std::nullopt},
      {"007", 255, PlusSign::Allowed, 7},
      {"", 255, PlusSign::Allowed, std::nullopt},
      {"+", 255, PlusSign::Allowed, std::nullopt},
      {"++1", 255, PlusSign::Allowed, std::nullopt},
      {"-1", 255, PlusSign::Allowed, std::nullopt},
      {" 1", 255, PlusSign::Allowed, std::nullopt},
      {"1 ", 255, PlusSign::Allowed, std::nullopt},
      {"1a", 255, PlusSign::Allowed, std::nullopt},
      {"4294967295", 4294967295, PlusSign::Allowed, 4294967295},
      {"4294967296", 4294967295, PlusSign::Allowed, std::nullopt},
      // Past 64 bits: an overflow, not a wrapped value.
      {"18446744073709551616", UINT64_MAX, PlusSign::Allowed, std::nullopt},
      {"18446744073709551615", UINT64_MAX, PlusSign::Allowed, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text, c.max, c.plus), c.value) << c.text;
  }
}

TEST(SaturatingAddTest, StopsAtTheLimit) {
  EXPECT_EQ(SaturatingAdd(1, 2), 3u);
  EXPECT_EQ(SaturatingAdd(UINT32_MAX - 1, 1), UINT32_MAX);
  // A plain sum would wrap to 0 here; comparing a with limit - b finds the overflow without
  // computing the sum.
  EXPECT_EQ(SaturatingAdd(UINT32_MAX - 1, 2), UINT32_MAX);
  EXPECT_EQ(SaturatingAdd(UINT32_MAX, UINT32_MAX), UINT32_MAX);
  // With b = 9 the check is 90 > 91, so the sum stands; with b = 11 it is 90 > 89, so the limit is
  // returned.
  EXPECT_EQ(SaturatingAdd(90, 9, 100), 99u);
  EXPECT_EQ(SaturatingAdd(90, 10, 100), 100u);
  EXPECT_EQ(SaturatingAdd(90, 11, 100), 100u);
  // An operand already past the limit cannot wrap the check round.
  EXPECT_EQ(SaturatingAdd(0, 200, 100), 100u);
  EXPECT_EQ(SaturatingAdd(200, 0, 100), 100u);
}

}  // namespace
}  // namespace TavioIME
