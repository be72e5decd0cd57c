/*
 * Turns a short text into the virtual-key codes and lParam values of key presses. ParseKeyScript
 * walks the text once, looking up {Name} groups in kNamedKeys and single characters through
 * ForChar; the result is the full list or nothing, never the keys before a mistake.
 */
#include "testing/tsf_host/key_script.h"

namespace TavioIME::tsf_host {
namespace {

// The shift binds tighter than the or: scan code 0x1E gives 0x001E0001.
constexpr uint32_t KeyParam(uint32_t scan) { return scan << 16 | 1; }

struct NamedKey {
  std::string_view name;
  uint32_t vk;
  uint32_t scan;
};

constexpr NamedKey kNamedKeys[] = {
    {"Down", 0x28, 0x50}, {"Up", 0x26, 0x48},    {"Enter", 0x0D, 0x1C},
    {"Esc", 0x1B, 0x01},  {"Back", 0x08, 0x0E},  {"PgDn", 0x22, 0x51},
    {"PgUp", 0x21, 0x49}, {"Tab", 0x09, 0x0F},   {"Right", 0x27, 0x4D},
    {"Left", 0x25, 0x4B}, {"Space", 0x20, 0x39},
};

// US scan codes of the letter keys, A to Z.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                      0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                      0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                      0x2F, 0x11, 0x2D, 0x15, 0x2C};

// A stroke has no place for Shift, so capitals are refused. A letter's key code is its capital's
// character: 'k' gives 'K' and entry 10 of the table, 0x25.
std::optional<KeyStroke> ForChar(char c) {
  if (c >= 'a' && c <= 'z') {
    return KeyStroke{static_cast<uint32_t>(c - 'a' + 'A'),
                     KeyParam(kLetterScans[c - 'a'])};
  }
  // The scan codes of 1 to 9 run on from 0x02, so '3' gives 0x04; 0 comes after 9 at 0x0B and
  // needs its own case.
  if (c >= '1' && c <= '9') {
    return KeyStroke{static_cast<uint32_t>(c), KeyParam(0x02 + (c - '1'))};
  }
  switch (c) {
    case '0':
      return KeyStroke{'0', KeyParam(0x0B)};
    case ' ':
      return KeyStroke{0x20, KeyParam(0x39)};
    case '-':
      return KeyStroke{0xBD, KeyParam(0x0C)};
    case ',':
      return KeyStroke{0xBC, KeyParam(0x33)};
    case '.':
      return KeyStroke{0xBE, KeyParam(0x34)};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<KeyStroke>> ParseKeyScript(std::string_view script,
                                                     std::string* error) {
  std::vector<KeyStroke> keys;
  size_t i = 0;
  while (i < script.size()) {
    if (script[i] == '{') {
      const size_t close = script.find('}', i);
      if (close == std::string_view::npos) {
        *error = "unclosed { in the key script";
        return std::nullopt;
      }
      // For {Down} at i = 0, close is 5 and the name is the 4 characters from 1; its case must
      // match the table.
      const std::string_view name = script.substr(i + 1, close - i - 1);
      bool found = false;
      for (const NamedKey& key : kNamedKeys) {
        if (key.name == name) {
          keys.push_back({key.vk, KeyParam(key.scan)});
          found = true;
        }
      }
      if (!found) {
        *error = "unknown key {" + std::string(name) + "}";
        return std::nullopt;
      }
      i = close + 1;
      continue;
    }
    const std::optional<KeyStroke> key = ForChar(script[i]);
    if (!key) {
      *error = std::string("no key types '") + script[i] + "'";
      return std::nullopt;
    }
    keys.push_back(*key);
    ++i;
  }
  // An empty script gets here at once and gives an empty list, which is a success.
  return keys;
}

}  // namespace TavioIME::tsf_host
