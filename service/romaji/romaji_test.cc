#include "service/romaji/romaji.h"

#include <gtest/gtest.h>

namespace TavioIME {
namespace {

TEST(RomajiToKana, Placeholder) { EXPECT_EQ(romaji_to_kana("ka"), "か"); }

}  // namespace
}  // namespace TavioIME
