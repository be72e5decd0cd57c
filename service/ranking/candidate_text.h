#ifndef TAVIOIME_SERVICE_RANKING_CANDIDATE_TEXT_H_
#define TAVIOIME_SERVICE_RANKING_CANDIDATE_TEXT_H_

// Display texts of candidates and the help pages. A display text is either
// the bare word or "[" + label + "] " + word; the text service shows the
// label as an annotation and strips it before committing. UTF-8 throughout.

#include <string>
#include <string_view>
#include <vector>

#include "service/ranking/candidate.h"

namespace TavioIME {

// The vendor web site host shown on the help page and as the last help
// fallback. The one place to change it.
inline constexpr std::string_view kVendorWebSiteHost = "www.tavioime.jp";

// The product word in hiragana; typing it opens the help pages.
inline constexpr std::string_view kHelpWord = "たーびお";

// The pointer to the second help page (fifth entry of the first page).
inline constexpr std::string_view kHelpNextPageText =
    "次ページでTavioIMEヘルプを見る";

// Label names of the palettes.
inline constexpr std::string_view kEmojiLabel = "Emoji";
inline constexpr std::string_view kKaomojiLabel = "顏";
inline constexpr std::string_view kSymbolLabel = "記号";

// "[" + label + "] " + word.
[[nodiscard]] std::string labelled_text(std::string_view label,
                                        std::string_view word);

// The label of a kind: "訳" for translations, "人名", "地名" and "駅名" for
// names; empty for every other kind, which shows the word alone.
[[nodiscard]] std::string_view candidate_label(CandidateKind kind);

// The display text of a candidate: the labelled word, or the word alone; a
// page filler stays empty. The second form may take the word over.
[[nodiscard]] std::string annotate(const Candidate& candidate);
[[nodiscard]] std::string annotate(Candidate&& candidate);

// Folds a text for comparison with the help word: katakana U+30A1-U+30F4 to
// hiragana, "-" / U+FF0D / U+FF70 to "ー", ASCII capitals to lower case.
[[nodiscard]] std::string fold_for_help(std::string_view text);

// True when either text folds to the help word.
[[nodiscard]] bool is_help_input(std::string_view typed_text,
                                 std::string_view reading);

// Exactly ten texts: up to four candidates from `display_texts` (or
// fallbacks, or empty texts) and the pointer, then the five help texts.
[[nodiscard]] std::vector<std::string> help_pages(
    const std::vector<std::string>& display_texts);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_CANDIDATE_TEXT_H_
