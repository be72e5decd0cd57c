#ifndef TAVIOIME_SERVICE_DICTIONARY_LOOKUP_H_
#define TAVIOIME_SERVICE_DICTIONARY_LOOKUP_H_

// Exact lookup in a reading map and prefix/contains search over a merged
// index. Both only read; on the system dictionary they need no lock, on the
// user dictionary the caller holds its read lock for the call (the results
// are owned copies, so the lock can be dropped afterwards).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/merged_index.h"

namespace TavioIME {

// Most hits search_index returns.
inline constexpr size_t kMaxSearchHits = 96;

// Trims Unicode white space at both ends and folds katakana to hiragana.
// Apply to a reading before lookup_reading or search_index.
[[nodiscard]] std::string normalise_reading(std::string_view text);

// A copy of the entries filed under `reading` (best score first, file order
// among equal scores); empty when the reading is absent. `reading` is
// compared byte for byte.
[[nodiscard]] std::vector<DictionaryEntry> lookup_reading(
    const ReadingMap& map, std::string_view reading);

// At most kMaxSearchHits scored hits whose reading begins with or contains
// `query` (an all-hiragana query, or any query when `reading_only`), or
// whose word equals, begins with or contains it (other queries). Hits carry
// the hit score in `score` and Exact/Prefix/Contains in `match_kind`, sorted
// by match kind, then score descending, then word bytes; one hit per word.
// A reading equal to the query is never a hit (lookup_reading answers it).
[[nodiscard]] std::vector<DictionaryEntry> search_index(
    const MergedIndex& index, std::string_view query, bool reading_only);

// The score of a Prefix or Contains hit on a stored score, for a query of
// `query_chars` characters against a text of `matched_chars` characters.
[[nodiscard]] uint32_t hit_score(uint32_t stored_score, MatchKind kind,
                                 size_t query_chars, size_t matched_chars);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_LOOKUP_H_
