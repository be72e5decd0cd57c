/*
 * Checks ParseKeyScript on scripts it accepts, comparing virtual-key codes and whole lParam
 * values, and on scripts it must refuse with a message.
 */
#include "testing/tsf_host/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME::tsf_host {
namespace {

TEST(KeyScript, TypesLettersSymbolsAndNamedKeys) {
  struct Case {
    const char* script;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> scans;
  };
  const Case cases[] = {
      {"ka", {'K', 'A'}, {0x25, 0x1E}},
      {"a {Down}{Enter}", {'A', 0x20, 0x28, 0x0D}, {0x1E, 0x39, 0x50, 0x1C}},
      {"{Esc}{Back}{PgDn}{PgUp}{Tab}{Right}",
       {0x1B, 0x08, 0x22, 0x21, 0x09, 0x27},
       {0x01, 0x0E, 0x51, 0x49, 0x0F, 0x4D}},
      {"1-,.0", {'1', 0xBD, 0xBC, 0xBE, '0'}, {0x02, 0x0C, 0x33, 0x34, 0x0B}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto keys = ParseKeyScript(c.script, &error);
    ASSERT_TRUE(keys.has_value()) << c.script << ": " << error;
    // Stops the test on a mismatch, since the loop below uses one index for both lists and needs
    // equal sizes.
    ASSERT_EQ(keys->size(), c.keys.size()) << c.script;
    for (size_t i = 0; i < keys->size(); ++i) {
      EXPECT_EQ((*keys)[i].vk, c.keys[i]) << c.script << " #" << i;
      EXPECT_EQ((*keys)[i].lParam, c.scans[i] << 16 | 1) << c.script;
    }
  }
}

TEST(KeyScript, RefusesWhatNoKeyTypes) {
  // One case for each way to fail: an unknown name, a missing brace, a capital that would need
  // Shift, and a bad character after good ones.
  for (const char* script : {"{Nope}", "{Down", "K", "ka!"}) {
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, &error).has_value()) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
}

}  // namespace
}  // namespace TavioIME::tsf_host
