#include "service/host/service_options.h"

namespace TavioIME {

std::optional<std::u16string> TestPipeFromArguments(
    const std::vector<std::u16string_view>& arguments) {
  std::optional<std::u16string> pipe;
  for (std::u16string_view argument : arguments) {
    if (argument.size() > kTestPipeOption.size() &&
        argument.substr(0, kTestPipeOption.size()) == kTestPipeOption) {
      pipe = std::u16string(argument.substr(kTestPipeOption.size()));
    }
  }
  return pipe;
}

bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 ||
          text[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::u16string ResolvePipeName(
    const std::optional<std::u16string_view>& variable) {
  if (variable && IsValidUtf16(*variable)) return std::u16string(*variable);
  return std::u16string(kDefaultPipeName);
}

}  // namespace TavioIME
