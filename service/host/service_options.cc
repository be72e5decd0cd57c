/*
 * Works out which pipe name the service uses, from an argument scan that keeps the last match and
 * a check that refuses malformed UTF-16.
 */
#include "service/host/service_options.h"

namespace TavioIME {

std::optional<std::u16string> TestPipeFromArguments(
    const std::vector<std::u16string_view>& arguments) {
  std::optional<std::u16string> pipe;
  for (std::u16string_view argument : arguments) {
    // Strictly longer, so a bare "--test-pipe=" is skipped and leaves an earlier value in place.
    if (argument.size() > kTestPipeOption.size() &&
        argument.substr(0, kTestPipeOption.size()) == kTestPipeOption) {
      pipe = std::u16string(argument.substr(kTestPipeOption.size()));
    }
  }
  return pipe;
}

std::u16string ResolvePipeName(
    const std::optional<std::u16string_view>& variable) {
  if (variable && IsValidUtf16(*variable)) return std::u16string(*variable);
  return std::u16string(kDefaultPipeName);
}

}  // namespace TavioIME
