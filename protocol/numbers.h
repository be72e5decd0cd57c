#ifndef TAVIOIME_PROTOCOL_NUMBERS_H_
#define TAVIOIME_PROTOCOL_NUMBERS_H_

// Unsigned decimals as the frames, dictionary texts, the log and the tools
// write them, and the saturating addition every score and count uses.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace TavioIME {

enum class PlusSign { Allowed, Refused };

// One or more ASCII digits, optionally after a '+', with a value of at most
// `max`; nothing else (no space, no '-', nothing after the digits).
[[nodiscard]] constexpr std::optional<uint64_t> ParseDecimal(
    std::string_view text, uint64_t max, PlusSign plus = PlusSign::Allowed) {
  if (plus == PlusSign::Allowed && !text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

// a + b, or `limit` when the sum would be larger (a and b may be anything).
[[nodiscard]] constexpr uint32_t SaturatingAdd(uint32_t a, uint32_t b,
                                               uint32_t limit = UINT32_MAX) {
  if (a > limit || b > limit || a > limit - b) return limit;
  return a + b;
}

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_NUMBERS_H_
