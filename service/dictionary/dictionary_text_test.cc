#include "service/dictionary/dictionary_text.h"

#include <gtest/gtest.h>

namespace TavioIME {
namespace {

TEST(ParseDictionaryText, Placeholder) {
  ReadingMap map = parse_dictionary_text({"か\t蚊\t5\n"}, EntryCategory::General, false);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace TavioIME
