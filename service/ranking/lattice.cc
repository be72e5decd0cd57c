#include "service/ranking/lattice.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "service/ranking/lattice_model.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// Costs used where the model has nothing to say. A dictionary word the model
// does not know costs like a plain noun; each place further down its
// reading's order costs kPlaceCost more.
constexpr int32_t kUnknownWordCost = 6000;
constexpr int32_t kPlaceCost = 400;
// Longest kana span read as a katakana word no dictionary lists.
constexpr size_t kLongestGuessChars = 12;
// A dictionary word that the model does not list.
constexpr int32_t kUnmodelledWordCost = 15000;
// The user's words undercut the cheapest system word of the same span.
constexpr int32_t kUserWordBonus = 2000;
// A loanword cut into pieces comes out as a katakana word beside one kanji
// read as one kana (素トライ度 for すとらいど, 保スティング): such a pair
// costs this much more, so the katakana reading of the whole span wins.
constexpr int32_t kLoanwordPieceCost = 4000;
// The same for one kanji read as two kana (円コーディング for
// えんこーでぃんぐ, イン点シティ): less, since such a kanji is more often a
// word of its own beside a loanword (フレット数, ネットワーク内).
constexpr int32_t kLoanwordTwoKanaPieceCost = 2000;
// One hiragana filed as a plain noun (ば, the kana spelling of 場; が, い):
// such a word is far more often the end of a loanword (ソルバ) or a particle
// or part of a word in kana (以下 after は, 外 after ネットワーク) than a noun
// of its own, so it costs this much more.
constexpr int32_t kKanaNounCost = 6000;
// A connection this cheap or cheaper joins a word to the one before it, as
// a suffix joins its noun (a plain noun before a suffix: -2400 to -5100; a
// plain noun before another: about 60).
constexpr int32_t kJoiningConnectionCost = -1500;
// A katakana word followed by one hiragana (ショー + と, ネス + と) where a
// listed katakana word covers both (ショート, ネスト): the loanword cut
// before its last kana costs this much more. Without such a word the kana
// stays a particle (サーバーと).
constexpr int32_t kLoanwordCutCost = 3000;
// The same for a katakana word and a word that is neither one hiragana nor
// katakana (ゲー + 投影 where ゲートウエイ is listed).
constexpr int32_t kLoanwordTailCutCost = 3000;
// What the katakana reading of a whole reading typed on its own costs less.
constexpr int32_t kWholeGuessDiscount = 5000;
// Kana read as a katakana word that no dictionary lists, ending in a
// particle (アーティキュレーションヤ, スタイルデノミ): loanwords seldom end
// so, and the particle is far more often one of its own.
constexpr int32_t kGuessParticleEndCost = 3000;
// What a katakana guess costs less per nat that its kana pairs are likelier
// in a katakana word than in a kanji word's reading (LatticeModel::
// kana_pair_score): ぱーてぃしょん reads as one loanword, せんよう of
// せんようぷろぱてぃ as 専用, and a particle after a loanword stays one.
constexpr int32_t kGuessKanaPairWeight = 500;
// Every word after the first costs this much, but a particle or ending of
// one kana, which joins words rather than cutting one: of two cuts of
// about the same cost, the one of fewer, longer words is likelier
// (伝達 + 関数 + 形式, not 伝達 + 間 + 崇敬 + 式).
constexpr int32_t kWordCost = 700;
// A katakana word after a polite prefix in kana (ご + ランク for ごらん):
// the prefixes go before kanji and kana words (ご覧, ご利用, お知らせ),
// hardly ever before a loanword.
constexpr int32_t kPoliteLoanwordCost = 5000;
// A katakana guess that swallows a listed kanji word and a listed katakana
// word beside it.
constexpr int32_t kGuessSwallowCost = 5000;
// Listed words this long (in kana) inside a guess are no chance pieces of it.
constexpr size_t kSwallowedWordChars = 3;
// A katakana guess that ends in a listed word with kanji of kKanjiTailChars
// kana or more, after kGuessHeadChars kana or more of its own
// (StopGuessesAtKanjiWordTails).
constexpr int32_t kGuessKanjiTailCost = 5000;
constexpr size_t kKanjiTailChars = 4;
constexpr size_t kGuessHeadChars = 2;
// A katakana guess over two listed loanwords and a particle between them
// (StopGuessesOverParticles).
constexpr int32_t kGuessParticleSwallowCost = 5000;
// A katakana guess that is a listed loanword of kExtendedLoanwordChars kana
// or more and one kana that is a word of its own
// (StopGuessesExtendingListedLoanwords).
constexpr int32_t kGuessExtensionCost = 3000;
constexpr size_t kExtendedLoanwordChars = 3;
// A listed katakana word of one kana beside a word with kanji, or leading a
// reading of three kana or more (OneKanaKatakanaCost).
constexpr int32_t kOneKanaKatakanaCost = 3000;
// A kanji read as one kana that begins a reading of three kana or more.
constexpr int32_t kLeadingOneKanaKanjiCost = 1500;
// Two listed words that the counted text writes side by side (メッシュ +
// 点 + 関数, not メッシュ + 転換 + 数; 簡単 + 化, not 簡単 + か): the pair
// costs this much less, since how a text joins its words is likelier than
// either word's cost alone says.
constexpr int32_t kWrittenNeighboursDiscount = 2000;
// A character of the reading standing for itself: far dearer than any word,
// so it is used only where no word fits.
constexpr int32_t kStandInCost = 20000;

// Kana that could be a katakana word: hiragana and long-vowel marks, not
// beginning with a mark, a small kana or ん, which no word begins with.
bool MayBeKatakanaWord(std::string_view reading) {
  size_t pos = 0;
  bool first = true;
  while (pos < reading.size()) {
    const char32_t c = next_char(reading, &pos);
    if (!is_hiragana(c) && c != kLongVowelMark) return false;
    if (first) {
      constexpr std::u32string_view kNoStart = U"ーぁぃぅぇぉっゃゅょゎんゕゖ";
      if (kNoStart.find(c) != std::u32string_view::npos) return false;
      first = false;
    }
  }
  return true;
}

// A word written in katakana (a loanword), or kana read as one.
bool StartsWithKatakana(std::string_view word) {
  size_t pos = 0;
  return !word.empty() && is_foldable_katakana(next_char(word, &pos));
}

bool OneKanji(std::string_view word) {
  size_t pos = 0;
  const char32_t c = word.empty() ? 0 : next_char(word, &pos);
  return pos == word.size() && c >= 0x4E00 && c <= 0x9FFF;
}

// What one kanji read as one or two kana (素 for す, 円 for えん) costs
// beside a katakana word; 0 for any other word.
int32_t LoanwordPieceCost(std::string_view word, size_t span_chars) {
  if (span_chars == 0 || span_chars > 2 || !OneKanji(word)) return 0;
  return span_chars == 1 ? kLoanwordPieceCost : kLoanwordTwoKanaPieceCost;
}

bool HasKanji(std::string_view word) {
  size_t pos = 0;
  while (pos < word.size()) {
    const char32_t c = next_char(word, &pos);
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

bool OneHiragana(std::string_view word) {
  size_t pos = 0;
  return !word.empty() && is_hiragana(next_char(word, &pos)) &&
         pos == word.size();
}

bool EndsWithParticle(std::string_view reading) {
  const char32_t last = last_char(reading);
  constexpr std::u32string_view kParticles = U"のをにがはとでへもやか";
  if (kParticles.find(last) != std::u32string_view::npos) return true;
  // Particles of two kana that end no loanword (ポリゴンから), and the
  // negative endings, which end none either (渡せない, リバーブなし).
  constexpr std::string_view kLongParticles[] = {
      "から", "まで", "より", "だけ", "など", "しか", "ない", "なし"};
  return std::any_of(std::begin(kLongParticles), std::end(kLongParticles),
                     [&](std::string_view p) { return reading.ends_with(p); });
}

// Ends in a particle that no loanword ends in (ト and ノ end many: ポイント,
// ピアノ).
bool EndsWithParticleNoLoanwordEndsIn(std::string_view reading) {
  constexpr std::u32string_view kParticles = U"をはがやへで";
  return kParticles.find(last_char(reading)) != std::u32string_view::npos;
}

bool LooksForeign(std::string_view reading) {
  size_t pos = 0;
  while (pos < reading.size()) {
    constexpr std::u32string_view kForeign = U"ーぁぃぅぇぉゔ";
    if (kForeign.find(next_char(reading, &pos)) != std::u32string_view::npos)
      return true;
  }
  return false;
}

struct Node {
  size_t start = 0;  // characters
  size_t end = 0;
  std::string_view word;
  WordClasses classes;
  bool stand_in = false;
  bool guess = false;      // kana read as a katakana word no dictionary lists
  bool katakana = false;   // a word written in katakana, or a guess
  int32_t piece_cost = 0;  // one kanji read as one or two kana
  bool kanji = false;      // a listed word with kanji
  // Of a listed word with kanji or in katakana: its lattice_text_hash, and
  // whether it begins or ends a pair of words written side by side
  // (LatticeModel::written_neighbours).
  uint64_t neighbour_hash = 0;
  bool begins_neighbours = false;
  bool ends_neighbours = false;
};

// One of the best ways to reach the end of a node.
struct Partial {
  int64_t cost = 0;
  int32_t previous = -1;  // node index, -1 for the start
  uint32_t previous_rank = 0;
};

class Lattice {
 public:
  Lattice(const ConversionContext& ctx, std::string_view key, size_t keep)
      : ctx_(ctx), model_(ctx.lattice_model), key_(key), keep_(keep) {
    if (model_ != nullptr && ctx.word_classes != nullptr &&
        ctx.word_classes->model_identity == model_->identity()) {
      class_pairs_ = ctx.word_classes->pairs;
    }
    size_t pos = 0;
    while (pos < key.size()) {
      offsets_.push_back(pos);
      next_char(key, &pos);
    }
    offsets_.push_back(key.size());
    if (model_ != nullptr) ScoreKanaPairs();
  }

  [[nodiscard]] size_t chars() const { return offsets_.size() - 1; }

  std::vector<LatticePath> Solve(size_t count) {
    const size_t n = chars();
    ending_at_.assign(n + 1, {});
    katakana_spans_.assign((n + 1) * (n + 1), false);
    kanji_spans_.assign((n + 1) * (n + 1), false);
    for (size_t start = 0; start < n; ++start) {
      for (size_t end = start + 1;
           end <= std::min(n, start + kLatticeMaxWordChars); ++end) {
        AddNodes(start, end);
      }
    }
    StopWholeGuessAtKanjiTail();
    StopGuessesAtListedWords();
    StopGuessesAtKanjiWordTails();
    StopGuessesOverParticles();
    StopGuessesExtendingListedLoanwords();
    // Nodes were made in order of their start, so every predecessor of a
    // node is done before it.
    best_.assign(nodes_.size(), {});
    for (size_t i = 0; i < nodes_.size(); ++i) Relax(i);
    return Paths(count);
  }

 private:
  std::string_view Span(size_t start, size_t end) const {
    return key_.substr(offsets_[start], offsets_[end] - offsets_[start]);
  }

  void Push(Node node) {
    // Worked out before a cheaper copy can replace a node, so that the copy
    // stays what the node was.
    node.katakana = node.guess || StartsWithKatakana(node.word);
    node.piece_cost = node.guess || node.stand_in
                          ? 0
                          : LoanwordPieceCost(node.word, node.end - node.start);
    // One node per word, classes and span: the cheapest. A span's nodes are
    // pushed together, so only those since the span began can repeat.
    for (size_t i = span_first_; i < nodes_.size(); ++i) {
      Node& other = nodes_[i];
      // The classes first: they tell most nodes apart without a compare of
      // the words.
      if (other.classes.left == node.classes.left &&
          other.classes.right == node.classes.right &&
          other.guess == node.guess && other.word == node.word) {
        if (node.classes.cost < other.classes.cost) other = node;
        return;
      }
    }
    if (node.katakana && !node.guess) {
      katakana_spans_[SpanIndex(node.start, node.end)] = true;
    }
    node.kanji = !node.katakana && !node.stand_in && HasKanji(node.word);
    if (model_ != nullptr && model_->neighbour_slots() > 0 &&
        (node.kanji || (node.katakana && !node.guess))) {
      node.neighbour_hash = lattice_text_hash(node.word);
      node.begins_neighbours =
          model_->begins_written_neighbours(node.neighbour_hash);
      node.ends_neighbours = model_->ends_written_neighbours(node.neighbour_hash);
    }
    if (node.kanji) kanji_spans_[SpanIndex(node.start, node.end)] = true;
    if (node.guess && node.start == 0 && node.end == chars()) {
      whole_guess_ = nodes_.size();
    }
    ending_at_[node.end].push_back(nodes_.size());
    nodes_.push_back(node);
  }

  // The whole reading read as one loanword is discounted (GuessCost), but a
  // listed loanword typed with the kanji word that follows it
  // (ぱーかっしょんがっき: パーカッション楽器, not パーカッションガッキ) is no
  // loanword of its own: where a listed word with kanji, of three kana or
  // more, ends the reading on kana that look native right after a listed
  // katakana word, the guess loses its discount. (After kana that merely
  // look foreign, the guess keeps it: too many loanwords end in kana that
  // spell a kanji word.)
  void StopWholeGuessAtKanjiTail() {
    if (whole_guess_ >= nodes_.size()) return;
    const size_t n = chars();
    for (const size_t j : ending_at_[n]) {
      const Node& tail = nodes_[j];
      if (tail.guess || tail.stand_in || tail.katakana || tail.start < 2 ||
          tail.end - tail.start < 3 || !HasKanji(tail.word) ||
          KanaPairScore(tail.start, n) >= 0) {
        continue;
      }
      if (katakana_spans_[SpanIndex(0, tail.start)]) {
        nodes_[whole_guess_].classes.cost += kWholeGuessDiscount;
        return;
      }
    }
  }

  // The span is the whole reading, which as one guess gets the discount of
  // a reading typed on its own (GuessCost).
  bool DiscountedWholeGuess(size_t start, size_t end) const {
    return start == 0 && end == chars() && !EndsWithParticle(Span(start, end));
  }

  // Inside a longer reading, listed words of kSwallowedWordChars kana or
  // more on both sides of `k` are what was typed even where the kanji word's
  // kana look foreign (おんぷもーどよりも: 音符モードよりも): a loanword
  // seldom holds two listed words so long by chance. (The whole reading
  // typed on its own, unless it ends in a particle, is where a loanword no
  // dictionary lists is likeliest, GuessCost: there only native kana
  // count.)
  bool LongListedPartsOfAPhrase(size_t start, size_t k, size_t end) const {
    return !DiscountedWholeGuess(start, end) &&
           k - start >= kSwallowedWordChars && end - k >= kSwallowedWordChars;
  }

  // A katakana guess that swallows a listed word with kanji on kana that
  // look native (or long ones inside a longer reading:
  // LongListedPartsOfAPhrase), beside a listed katakana word it also
  // swallows (じげんぐれー: 次元グレー, not ジゲングレー), costs this much
  // more: the listed words are what was typed.
  void StopGuessesAtListedWords() {
    for (Node& node : nodes_) {
      if (!node.guess) continue;
      for (size_t k = node.start + 2; k + 2 <= node.end; ++k) {
        if (kanji_spans_[SpanIndex(node.start, k)] &&
            (KanaPairScore(node.start, k) < 0 ||
             LongListedPartsOfAPhrase(node.start, k, node.end)) &&
            katakana_spans_[SpanIndex(k, node.end)]) {
          node.classes.cost += kGuessSwallowCost;
          break;
        }
      }
    }
  }

  // A katakana guess whose last kana, four or more, are a listed word with
  // kanji on kana that look native (ひるばーとへんかん: ヒルバート変換, not
  // ヒルバートヘンカン) costs kGuessKanjiTailCost more: a loanword seldom
  // ends in so long a kanji word's reading by chance, though shorter ones
  // end many (ヒルバートガッキ stays one guess).
  void StopGuessesAtKanjiWordTails() {
    for (Node& node : nodes_) {
      if (!node.guess ||
          node.end - node.start < kGuessHeadChars + kKanjiTailChars) {
        continue;
      }
      for (size_t k = node.start + kGuessHeadChars;
           k + kKanjiTailChars <= node.end; ++k) {
        if (kanji_spans_[SpanIndex(k, node.end)] &&
            KanaPairScore(k, node.end) < 0) {
          node.classes.cost += kGuessKanjiTailCost;
          break;
        }
      }
    }
  }

  // A katakana guess that holds a listed loanword, then a particle that no
  // loanword ends in, then another listed loanword (そるばがこーるされ:
  // ソルバ + が + コール) costs kGuessParticleSwallowCost more: loanwords are
  // seldom joined by a particle inside one word, and that is how a phrase
  // of two loanwords is typed.
  void StopGuessesOverParticles() {
    for (Node& node : nodes_) {
      if (!node.guess) continue;
      for (size_t k = node.start + 2; k + 3 <= node.end; ++k) {
        if (!EndsWithParticleNoLoanwordEndsIn(Span(k, k + 1))) continue;
        bool before = false;
        for (size_t j = node.start; j + 2 <= k && !before; ++j) {
          before = katakana_spans_[SpanIndex(j, k)];
        }
        bool after = false;
        for (size_t j = k + 3; j <= node.end && !after; ++j) {
          after = katakana_spans_[SpanIndex(k + 1, j)];
        }
        if (before && after) {
          node.classes.cost += kGuessParticleSwallowCost;
          break;
        }
      }
    }
  }

  // A katakana guess that is a listed loanword of kExtendedLoanwordChars
  // kana or more and one kana more (いんすとーるご: インストール + 後), where
  // that kana is a word of its own, costs kGuessExtensionCost more: the
  // listed loanword and that word are far likelier than a loanword no
  // dictionary lists. Typed on its own, such a reading is no reading that
  // no dictionary lists either, so its guess loses the whole reading's
  // discount instead (すてぃっふな: スティッフな). (Kana before a listed
  // loanword begin too many loanwords of their own to count.)
  void StopGuessesExtendingListedLoanwords() {
    std::vector<bool> one_kana_word(chars(), false);
    for (const Node& node : nodes_) {
      if (!node.guess && !node.stand_in && node.end == node.start + 1) {
        one_kana_word[node.start] = true;
      }
    }
    for (Node& node : nodes_) {
      if (node.guess && node.end - node.start > kExtendedLoanwordChars &&
          one_kana_word[node.end - 1] &&
          katakana_spans_[SpanIndex(node.start, node.end - 1)]) {
        node.classes.cost += DiscountedWholeGuess(node.start, node.end)
                                 ? kWholeGuessDiscount
                                 : kGuessExtensionCost;
      }
    }
  }

  WordClasses ClassesOf(std::string_view reading, std::string_view word,
                        size_t place) const {
    if (model_ != nullptr) {
      if (const auto found = model_->find(reading, word)) return *found;
      // The model leaves out what is no word of a sentence (symbols filed
      // under their names, such as 、 under てん).
      return WordClasses{model_->unknown_class(), model_->unknown_class(),
                         kUnmodelledWordCost};
    }
    return WordClasses{
        0, 0,
        kUnknownWordCost +
            kPlaceCost * static_cast<int32_t>(std::min<size_t>(place, 64))};
  }

  // The classes of entry i of `entries`, a source's list under `reading`:
  // those stored beside it when it carries them for this model, else the
  // model's (ClassesOf).
  WordClasses EntryClasses(std::string_view reading, const EntryRange& entries,
                           size_t i, std::string_view word,
                           size_t place) const {
    const FlatEntry* flat = entries.flat_entry(i);
    if (!class_pairs_.empty() && flat != nullptr) {
      if (flat->class_pair == kUnmodelledClassPair) {
        return WordClasses{model_->unknown_class(), model_->unknown_class(),
                           kUnmodelledWordCost};
      }
      if (flat->class_pair != kNoClassPair &&
          flat->class_pair_index() < class_pairs_.size()) {
        const uint32_t pair = class_pairs_[flat->class_pair_index()];
        return WordClasses{static_cast<uint16_t>(pair & 0xFFFF),
                           static_cast<uint16_t>(pair >> 16),
                           flat->class_cost_value()};
      }
    }
    return ClassesOf(reading, word, place);
  }

  void AddNodes(size_t start, size_t end) {
    const std::string_view reading = Span(start, end);
    span_first_ = nodes_.size();
    int32_t cheapest = std::numeric_limits<int32_t>::max();
    size_t place = 0;
    for (int source = 1; source <= 3; ++source) {
      const ReadingMap* map = ctx_.source(source);
      if (map == nullptr) continue;
      const EntryRange entries = map->find(reading);
      for (size_t i = 0; i < entries.size(); ++i) {
        const EntryView entry = entries[i];
        if (entry.word.empty()) continue;
        WordClasses classes =
            EntryClasses(reading, entries, i, entry.word, place++);
        classes.cost += KanaNounCost(entry.word, classes);
        cheapest = std::min(cheapest, classes.cost);
        Push(Node{start, end, entry.word, classes, false});
      }
    }
    if (model_ != nullptr) {
      extras_.clear();
      model_->extra_words(reading, &extras_);
      for (const ModelWord& extra : extras_) {
        WordClasses classes = extra.classes;
        classes.cost += KanaNounCost(extra.word, classes);
        cheapest = std::min(cheapest, classes.cost);
        Push(Node{start, end, extra.word, classes, false});
      }
    }
    if (ctx_.user_words != nullptr) {
      std::vector<DictionaryEntry> user = ctx_.user_words->Lookup(reading);
      for (size_t i = 0; i < user.size(); ++i) {
        if (user[i].word.empty()) continue;
        user_words_.push_back(std::move(user[i].word));
        const std::string_view word = user_words_.back();
        WordClasses classes = ClassesOf(reading, word, 0);
        const int32_t base = cheapest == std::numeric_limits<int32_t>::max()
                                 ? classes.cost
                                 : cheapest;
        classes.cost = base - kUserWordBonus + static_cast<int32_t>(i);
        Push(Node{start, end, word, classes, false});
      }
    }
    if (model_ != nullptr && end > start + 1 &&
        end - start <= kLongestGuessChars && MayBeKatakanaWord(reading)) {
      // The katakana text is made only for the paths that use it.
      Push(Node{start, end, reading,
                WordClasses{model_->unknown_class(), model_->unknown_class(),
                            GuessCost(start, end, reading)},
                false, true});
    }
    // Every character may stand for itself, even one that begins words,
    // for where none of its words fits what follows.
    if (end == start + 1) {
      Push(Node{start, end, reading, WordClasses{0, 0, kStandInCost}, true});
    }
  }

  int32_t KanaNounCost(std::string_view word,
                       const WordClasses& classes) const {
    return model_ != nullptr && classes.left == model_->unknown_class() &&
                   OneHiragana(word)
               ? kKanaNounCost
               : 0;
  }

  // The kana pair scores of the key: pair_sums_[k] sums those of the pairs
  // of neighbours that end before character k, edge_in_[i] scores the edge
  // before character i, edge_out_[i] the edge after character i - 1.
  void ScoreKanaPairs() {
    const size_t n = chars();
    std::vector<char32_t> text(n);
    for (size_t i = 0; i < n; ++i) {
      size_t pos = offsets_[i];
      text[i] = next_char(key_, &pos);
    }
    pair_sums_.assign(n + 1, 0);
    edge_in_.assign(n + 1, 0);
    edge_out_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      edge_in_[i] = model_->kana_pair_score(LatticeModel::kKanaEdge, text[i]);
      edge_out_[i + 1] =
          model_->kana_pair_score(text[i], LatticeModel::kKanaEdge);
      pair_sums_[i + 1] =
          pair_sums_[i] +
          (i == 0 ? 0 : model_->kana_pair_score(text[i - 1], text[i]));
    }
  }

  // Hundredths of a nat: how much likelier the span's kana are as a katakana
  // word than as a kanji word's reading.
  int64_t KanaPairScore(size_t start, size_t end) const {
    return edge_in_[start] + (pair_sums_[end] - pair_sums_[start + 1]) +
           edge_out_[end];
  }

  int32_t GuessCost(size_t start, size_t end, std::string_view reading) const {
    int32_t cost = model_->unknown_cost(end - start, LooksForeign(reading));
    cost -= static_cast<int32_t>(std::clamp<int64_t>(
        KanaPairScore(start, end) * kGuessKanaPairWeight / 100, -kStandInCost,
        kStandInCost));
    // A reading typed on its own that no dictionary lists is most often one
    // loanword, unless it ends in a particle (ホスティングの).
    if (EndsWithParticleNoLoanwordEndsIn(reading)) {
      cost += kGuessParticleEndCost;
    }
    if (start == 0 && end == chars() && !EndsWithParticle(reading)) {
      cost -= kWholeGuessDiscount;
    }
    return cost;
  }

  // Where the span [start, end) of characters sits in katakana_spans_ and
  // kanji_spans_.
  size_t SpanIndex(size_t start, size_t end) const {
    return start * (chars() + 1) + end;
  }

  int32_t Connection(uint16_t right, uint16_t left) const {
    return model_ == nullptr ? 0 : model_->connection(right, left);
  }

  // A katakana word followed by a word that is no katakana word, where a
  // listed katakana word covers both: the listed loanword cut inside costs
  // kLoanwordCutCost where the word is one hiragana (ショー + と for
  // ショート), kLoanwordTailCutCost where it is any other listed word (ゲー +
  // 投影 for げーとうえい, where ゲートウエイ is listed).
  int32_t LoanwordCutCost(const Node& prev, const Node& node,
                          bool one_hiragana) const {
    if (!prev.katakana || node.katakana ||
        !katakana_spans_[SpanIndex(prev.start, node.end)]) {
      return 0;
    }
    if (one_hiragana) {
      return node.end == node.start + 1 ? kLoanwordCutCost : 0;
    }
    return node.stand_in ? 0 : kLoanwordTailCutCost;
  }

  // The grammar joins `node` to `prev` as a suffix joins its noun (名 of
  // ファイル名, 時 of インストール時): so cheap a connection that the kanji
  // is a word of its own, no piece of a loanword.
  bool JoinsTheWordBefore(const Node& prev, const Node& node) const {
    return Connection(prev.classes.right, node.classes.left) <=
           kJoiningConnectionCost;
  }

  // ご or お written in kana, joined to the word after it as a prefix.
  static bool IsPolitePrefix(const Node& node) {
    return !node.guess && (node.word == "ご" || node.word == "お");
  }

  // A listed katakana word of one kana (ミ, レ: names of notes).
  static bool OneKanaKatakana(const Node& node) {
    return node.katakana && !node.guess && node.end == node.start + 1;
  }

  // A listed katakana word of one kana beside a word with kanji (ミ + 接続
  // for みせつぞく, 二番 + メ for にばんめ) costs kOneKanaKatakanaCost more:
  // such a kana is far more often part of a kanji word (未接続, 二番目) than
  // a word of its own.
  static int32_t OneKanaKatakanaCost(const Node& prev, const Node& node) {
    return (OneKanaKatakana(prev) && node.kanji) ||
                   (OneKanaKatakana(node) && prev.kanji)
               ? kOneKanaKatakanaCost
               : 0;
  }

  bool WrittenNeighbours(const Node& prev, const Node& node) const {
    return prev.begins_neighbours && node.ends_neighbours &&
           model_->written_neighbours(prev.neighbour_hash, node.neighbour_hash);
  }

  static void Offer(std::vector<Partial>* list, size_t keep, Partial p) {
    auto at = std::upper_bound(
        list->begin(), list->end(), p,
        [](const Partial& a, const Partial& b) { return a.cost < b.cost; });
    if (static_cast<size_t>(at - list->begin()) >= keep) return;
    list->insert(at, p);
    if (list->size() > keep) list->pop_back();
  }

  void Relax(size_t i) {
    const Node& node = nodes_[i];
    std::vector<Partial>& best = best_[i];
    if (node.start == 0) {
      // What is typed as one reading often begins inside a sentence
      // (をお願いします): its first word pays no cost for starting one. A
      // kanji read as one kana that begins a longer reading pays instead
      // what the connection from a word before it would have charged: else
      // such a kanji leads too cheaply (画 + が + 枯れる for えがかれる, 湯 +
      // 憂さ + ない for ゆうさない).
      const int32_t lead = node.end == 1 && chars() > 2 && OneKanji(node.word)
                               ? kLeadingOneKanaKanjiCost
                               : 0;
      // So does a listed katakana word of one kana (ミ + 接続 for みせつぞく).
      const int32_t katakana_lead =
          OneKanaKatakana(node) && chars() > 2 ? kOneKanaKatakanaCost : 0;
      Offer(&best, keep_,
            Partial{
                static_cast<int64_t>(node.classes.cost) + lead + katakana_lead,
                -1, 0});
      return;
    }
    // What the node costs after any word, whatever that word is.
    const bool one_hiragana = !node.guess && OneHiragana(node.word);
    const int64_t own = static_cast<int64_t>(node.classes.cost) +
                        (one_hiragana ? 0 : kWordCost);
    for (const size_t j : ending_at_[node.start]) {
      const Node& prev = nodes_[j];
      int64_t step = own + Connection(prev.classes.right, node.classes.left);
      if (prev.katakana && !JoinsTheWordBefore(prev, node)) {
        step += node.piece_cost;
      }
      if (node.katakana) step += prev.piece_cost;
      if (node.katakana && IsPolitePrefix(prev)) step += kPoliteLoanwordCost;
      step += OneKanaKatakanaCost(prev, node);
      step += LoanwordCutCost(prev, node, one_hiragana);
      if (WrittenNeighbours(prev, node)) step -= kWrittenNeighboursDiscount;
      const std::vector<Partial>& before = best_[j];
      for (size_t r = 0; r < before.size(); ++r) {
        // `before` is cheapest first: once one is too dear, so is the rest.
        if (best.size() == keep_ && before[r].cost + step >= best.back().cost)
          break;
        Offer(&best, keep_,
              Partial{before[r].cost + step, static_cast<int32_t>(j),
                      static_cast<uint32_t>(r)});
      }
    }
  }

  std::vector<LatticePath> Paths(size_t count) {
    struct End {
      int64_t cost;
      size_t node;
      uint32_t rank;
    };
    std::vector<End> ends;
    for (const size_t j : ending_at_[chars()]) {
      // What is typed as one reading is often a phrase that the sentence
      // goes on from (空港に, 書いて): its last word pays no cost for ending
      // a sentence.
      const int64_t close = 0;
      for (size_t r = 0; r < best_[j].size(); ++r) {
        ends.push_back(
            End{best_[j][r].cost + close, j, static_cast<uint32_t>(r)});
      }
    }
    std::stable_sort(ends.begin(), ends.end(), [](const End& a, const End& b) {
      return a.cost < b.cost;
    });
    std::vector<LatticePath> out;
    for (const End& end : ends) {
      if (out.size() >= count) break;
      LatticePath path;
      path.cost = end.cost;
      std::vector<std::pair<std::string_view, bool>> words;  // word, guess
      int32_t node = static_cast<int32_t>(end.node);
      uint32_t rank = end.rank;
      while (node >= 0) {
        const Node& n = nodes_[static_cast<size_t>(node)];
        words.emplace_back(n.word, n.guess);
        ++path.words;
        if (!n.stand_in && !n.guess) ++path.dictionary_words;
        if (n.guess) {
          ++path.guesses;
          path.guess_kana_score += KanaPairScore(n.start, n.end);
        }
        const Partial& p = best_[static_cast<size_t>(node)][rank];
        node = p.previous;
        rank = p.previous_rank;
      }
      for (auto it = words.rbegin(); it != words.rend(); ++it) {
        if (it->second) {
          path.text += fold_hiragana_to_katakana(it->first);
        } else {
          path.text += it->first;
        }
      }
      const bool repeated = std::any_of(
          out.begin(), out.end(),
          [&](const LatticePath& other) { return other.text == path.text; });
      if (!repeated) out.push_back(std::move(path));
    }
    return out;
  }

  const ConversionContext& ctx_;
  const LatticeModel* model_;
  // The class pairs of the entries' stored classes (empty: none usable).
  std::span<const uint32_t> class_pairs_;
  std::string_view key_;
  size_t keep_;
  std::vector<size_t> offsets_;
  std::vector<Node> nodes_;
  size_t span_first_ = 0;  // first node of the span being added
  // The whole reading read as one loanword; nodes_.size() or more: none.
  size_t whole_guess_ = std::numeric_limits<size_t>::max();
  std::vector<std::vector<size_t>> ending_at_;
  std::vector<int64_t> pair_sums_;
  std::vector<int32_t> edge_in_;
  std::vector<int32_t> edge_out_;
  // Spans (by SpanIndex) that a listed katakana word covers.
  std::vector<bool> katakana_spans_;
  // Spans that a listed word with kanji covers.
  std::vector<bool> kanji_spans_;
  std::vector<std::vector<Partial>> best_;
  std::vector<ModelWord> extras_;
  // Stable storage for the views of the user's words.
  std::deque<std::string> user_words_;
};

}  // namespace

std::vector<LatticePath> best_paths(const ConversionContext& ctx,
                                    std::string_view key, size_t count) {
  if (key.empty() || count == 0) return {};
  // A few more partial paths than asked for, since some of them end up
  // with the same text.
  Lattice lattice(ctx, key, count == 1 ? 1 : count + 2);
  if (lattice.chars() > kLatticeMaxChars) return {};
  return lattice.Solve(count);
}

}  // namespace TavioIME
