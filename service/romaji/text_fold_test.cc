#include "service/romaji/text_fold.h"

#include <gtest/gtest.h>

namespace TavioIME {
namespace {

TEST(TextFold, Placeholder) { EXPECT_EQ(trim_white_space(" a "), "a"); }

}  // namespace
}  // namespace TavioIME
