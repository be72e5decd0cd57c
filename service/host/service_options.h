#ifndef TAVIOIME_SERVICE_HOST_SERVICE_OPTIONS_H_
#define TAVIOIME_SERVICE_HOST_SERVICE_OPTIONS_H_

// The service's only configuration: which pipe it listens on. Texts are
// UTF-16 code units as the Windows command line and environment hold them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/service_constants.h"
#include "protocol/utf.h"

namespace TavioIME {

inline constexpr std::u16string_view kDefaultPipeName = kServicePipeName16;
// Overrides the pipe path for tests, used as it stands.
inline constexpr std::u16string_view kTestPipeVariable =
    u"TAVIOIME_TEST_PIPE_NAME";
inline constexpr std::u16string_view kTestPipeOption = u"--test-pipe=";

// The value the command line gives kTestPipeVariable: the text after the
// '=' of the last argument that begins with "--test-pipe=" and has at least
// one character after it; none when no argument does. `arguments` excludes
// the program name; other arguments are ignored.
[[nodiscard]] std::optional<std::u16string> TestPipeFromArguments(
    const std::vector<std::u16string_view>& arguments);

// The pipe path: the variable's value when it is set (even when empty) and
// valid UTF-16, otherwise kDefaultPipeName.
[[nodiscard]] std::u16string ResolvePipeName(
    const std::optional<std::u16string_view>& variable);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_SERVICE_OPTIONS_H_
