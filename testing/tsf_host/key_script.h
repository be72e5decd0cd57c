#ifndef TAVIOIME_TESTING_TSF_HOST_KEY_SCRIPT_H_
#define TAVIOIME_TESTING_TSF_HOST_KEY_SCRIPT_H_

// Keystroke scripts for tests and the typing tool: letters, digits, space,
// '-', ',' and '.' as typed, and {Down} {Up} {Enter} {Esc} {Back} {PgDn}
// {PgUp} {Tab} {Right} for the other keys. Portable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TavioIME::tsf_host {

struct KeyStroke {
  uint32_t vk;
  uint32_t lParam;  // scan code in bits 16-23, repeat count 1
};

// The keys of `script`, or nothing (with `error` set) for an unknown {Name}
// or a character no key types.
[[nodiscard]] std::optional<std::vector<KeyStroke>> ParseKeyScript(
    std::string_view script, std::string* error);

}  // namespace TavioIME::tsf_host

#endif  // TAVIOIME_TESTING_TSF_HOST_KEY_SCRIPT_H_
