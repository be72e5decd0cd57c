#ifndef TAVIOIME_PROTOCOL_SERVICE_CONSTANTS_H_
#define TAVIOIME_PROTOCOL_SERVICE_CONSTANTS_H_

// What both sides of the service pipe must agree on, spelled once: the
// pipe's name, the line the service prints when it listens, the command
// words that open the palettes, and the error code of a superseded request.
// Page size and frame limits are in wire_format.h.

#include <cstdint>
#include <string_view>

namespace TavioIME {

#define TAVIO_SERVICE_PIPE_NAME "\\\\.\\pipe\\TavioIME.Service.v1"
inline constexpr char16_t kServicePipeName16[] = u"" TAVIO_SERVICE_PIPE_NAME;
#if defined(_WIN32)
inline constexpr wchar_t kServicePipeName[] = L"" TAVIO_SERVICE_PIPE_NAME;
#endif
#undef TAVIO_SERVICE_PIPE_NAME

// Printed once, followed by the pipe name and a line break, when the pipe
// accepts clients; tests and tools wait for it.
inline constexpr std::string_view kListeningLine =
    "TavioIME backend service listening on ";

// The client's code for a queued request that a newer one replaced (the
// system's ERROR_CANCELLED).
inline constexpr uint32_t kErrorCancelled = 1223;

// The command words, typed exactly (case-sensitive), that list a palette
// instead of converting. Each alias stands for its canonical word, under
// which the service files what the user chooses from the palette.
enum class CommandPalette : uint8_t { Emoji, Kaomoji, Symbols };

struct CommandWord {
  std::string_view word;
  std::string_view canonical;
  CommandPalette palette;
};

inline constexpr CommandWord kCommandWords[] = {
    {"vemoji", "vemoji", CommandPalette::Emoji},
    {"vmoji", "vemoji", CommandPalette::Emoji},
    {"vkao", "vkao", CommandPalette::Kaomoji},
    {"vkaomoji", "vkao", CommandPalette::Kaomoji},
    {"vkigou", "vkigou", CommandPalette::Symbols},
    {"vcode", "vkigou", CommandPalette::Symbols},
};

// The command word `input` is, or null.
[[nodiscard]] constexpr const CommandWord* FindCommandWord(
    std::string_view input) {
  for (const CommandWord& command : kCommandWords) {
    if (command.word == input) return &command;
  }
  return nullptr;
}

// The canonical word of a palette.
[[nodiscard]] constexpr std::string_view CanonicalCommandWord(
    CommandPalette palette) {
  for (const CommandWord& command : kCommandWords) {
    if (command.palette == palette && command.word == command.canonical) {
      return command.canonical;
    }
  }
  return {};
}

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_SERVICE_CONSTANTS_H_
