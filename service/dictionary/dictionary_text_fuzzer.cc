// Feeds arbitrary bytes to the dictionary text parser, the index builder and
// the search, and checks the invariants a caller relies on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/lookup.h"
#include "service/dictionary/merged_index.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TavioIME;
  if (size == 0) return 0;
  // The first byte picks the category and the kind column; the rest is cut
  // into two texts at the first NUL.
  const EntryCategory category = static_cast<EntryCategory>(data[0] % 8);
  const bool kind_column = (data[0] & 0x80) != 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = input.find('\0');
  std::string_view first = input.substr(0, cut);
  std::string_view second =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  ReadingMap map =
      parse_dictionary_text({first, second}, category, kind_column);
  for (size_t i = 0; i < map.size(); ++i) {
    auto entries = map.entries(i);
    check(!entries.empty());
    const EntryRange found = map.find(map.reading(i));
    check(found.size() == entries.size());
    for (size_t k = 0; k < found.size(); ++k) check(found[k] == entries[k]);
    for (size_t k = 1; k < entries.size(); ++k) {
      check(entries[k - 1].score >= entries[k].score);
    }
  }

  MergedIndex index = build_merged_index({&map}, {&map});
  for (size_t i = 1; i < index.records.size(); ++i) {
    check(index.records[i - 1].reading < index.records[i].reading);
  }
  for (size_t i = 0; i < map.size() && i < 16; ++i) {
    for (bool reading_only : {false, true}) {
      auto hits = search_index(index, map.reading(i), reading_only);
      check(hits.size() <= kMaxSearchHits);
    }
  }
  for (bool reading_only : {false, true}) {
    check(search_index(index, first.substr(0, 7), reading_only).size() <=
          kMaxSearchHits);
  }
  return 0;
}
