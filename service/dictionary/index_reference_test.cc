// Checks the merged index and the search against a plain, obviously correct
// model built with ordered maps and full sorts, on random dictionaries over
// a small alphabet, so that duplicates, ties, posting caps and the early
// stops of the search all occur.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "service/dictionary/lookup.h"
#include "service/dictionary/merged_index.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// The loop relies on next_char moving pos past one character; the bytes between the old and the
// new position become one string, so "かa" gives "か" and "a".
std::vector<std::string> chars_of(std::string_view text) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    next_char(text, &pos);
    out.emplace_back(text.substr(start, pos - start));
  }
  return out;
}

bool better(const DictionaryEntry& a, const DictionaryEntry& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

// The stable sort keeps input order among entries equal in both score and word, so the one listed
// first survives with its category. The set is needed because copies of a word need not be
// adjacent: 漢 350, 字 350, 漢 700 sorts to 漢 700, 字 350, 漢 350 and leaves 漢 700, 字 350.
std::vector<DictionaryEntry> cleaned(std::vector<DictionaryEntry> list) {
  std::stable_sort(list.begin(), list.end(), better);
  std::vector<DictionaryEntry> out;
  std::set<std::string> seen;
  for (const DictionaryEntry& e : list) {
    if (!e.word.empty() && seen.insert(e.word).second) out.push_back(e);
  }
  return out;
}

struct ModelRecord {
  std::string reading;
  std::vector<DictionaryEntry> entries;
};

// The lists hold positions, into records for the first three maps and into words for
// words_by_char, so both vectors must be in their final order before a position is stored.
struct Model {
  std::vector<ModelRecord> records;
  std::vector<DictionaryEntry> words;
  std::map<std::string, std::vector<size_t>> by_first_char, by_char, by_bigram,
      words_by_char;
};

Model build_model(const std::vector<const ReadingMap*>& record_sources,
                  const std::vector<const ReadingMap*>& word_sources) {
  Model m;
  std::map<std::string, std::vector<DictionaryEntry>> merged;
  for (const ReadingMap* map : record_sources) {
    for (size_t r = 0; r < map->size(); ++r) {
      // Entries of one reading from several maps gather here in source order, which later settles
      // ties between equal words with equal scores in favour of the earlier map.
      auto& list = merged[std::string(map->reading(r))];
      for (const EntryView& e : map->entries(r)) list.push_back(e.to_entry());
    }
  }
  // The ordered map yields readings in ascending byte order, and that order fixes the record
  // positions.
  for (auto& [reading, list] : merged) {
    auto clean = cleaned(list);
    // Leaving out readings without a usable entry also guarantees that entries[0] exists when the
    // postings are sorted below.
    if (!clean.empty()) m.records.push_back({reading, clean});
  }
  for (size_t i = 0; i < m.records.size(); ++i) {
    auto chars = chars_of(m.records[i].reading);
    if (chars.empty()) continue;
    m.by_first_char[chars[0]].push_back(i);
    // A record enters a list once however often the character or pair recurs: かかか is posted once
    // under か and once under かか.
    std::set<std::string> seen_chars, seen_pairs;
    for (size_t k = 0; k < chars.size(); ++k) {
      if (seen_chars.insert(chars[k]).second) m.by_char[chars[k]].push_back(i);
      if (k + 1 < chars.size()) {
        std::string pair = chars[k] + chars[k + 1];
        if (seen_pairs.insert(pair).second) m.by_bigram[pair].push_back(i);
      }
    }
  }
  for (auto* postings : {&m.by_first_char, &m.by_char, &m.by_bigram}) {
    for (auto& [key, list] : *postings) {
      // cleaned put the best entry first, so entries[0] gives the record's best score. Readings
      // are unique, which makes this a total order.
      std::stable_sort(list.begin(), list.end(), [&m](size_t a, size_t b) {
        uint32_t sa = m.records[a].entries[0].score;
        uint32_t sb = m.records[b].entries[0].score;
        if (sa != sb) return sa > sb;
        return m.records[a].reading < m.records[b].reading;
      });
      // The cut must follow the sort, so that the records lost are the lowest ranked ones.
      if (list.size() > kMaxPostings) list.resize(kMaxPostings);
    }
  }
  std::map<std::string, DictionaryEntry> best;
  for (const ReadingMap* map : word_sources) {
    for (size_t r = 0; r < map->size(); ++r) {
      for (const EntryView& e : map->entries(r)) {
        if (e.word.empty()) continue;
        auto it = best.find(std::string(e.word));
        if (it == best.end()) {
          best.emplace(std::string(e.word), e.to_entry());
        } else if (it->second.score < e.score) {
          it->second = e.to_entry();
        }
      }
    }
  }
  for (auto& [word, entry] : best) m.words.push_back(entry);
  // Each word occurs once here, so no two entries compare equal and an unstable sort gives one
  // fixed result.
  std::sort(m.words.begin(), m.words.end(), better);
  for (size_t j = 0; j < m.words.size(); ++j) {
    std::set<std::string> seen;
    for (const std::string& c : chars_of(m.words[j].word)) {
      // Positions are appended in ascending order and words are already ranked best first, so
      // these lists need no sort before they are cut.
      if (seen.insert(c).second) m.words_by_char[c].push_back(j);
    }
  }
  for (auto& [key, list] : m.words_by_char) {
    if (list.size() > kMaxPostings) list.resize(kMaxPostings);
  }
  return m;
}

// Here n counts the query's characters and m those of the matched text. A stored 3000 as a Prefix
// hit with n = 1 and m = 2 gives 750 + 2200 - 20 = 2930.
uint32_t model_hit_score(uint32_t s, MatchKind kind, size_t n, size_t m) {
  uint32_t bonus = kind == MatchKind::Prefix ? (n <= 2 ? 2200 : 1600)
                                             : (n <= 2 ? 800 : 1200);
  size_t extra = m > n ? m - n : 0;
  uint32_t penalty = extra >= 15 ? 300 : static_cast<uint32_t>(20 * extra);
  return std::min<uint32_t>(s, 4000) / 4 + bonus - penalty;
}

// Match kind outranks score, so a word found as both Prefix and Contains keeps its Prefix hit even
// if the other scores higher. Full ties stay in walk order.
std::vector<DictionaryEntry> model_finish(std::vector<DictionaryEntry> hits) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const DictionaryEntry& a, const DictionaryEntry& b) {
                     if (a.match_kind != b.match_kind) {
                       return a.match_kind < b.match_kind;
                     }
                     return better(a, b);
                   });
  std::vector<DictionaryEntry> out;
  std::set<std::string> seen;
  for (const DictionaryEntry& h : hits) {
    // The limits 96, 8, 192 and 3 are written out in this model, so they must be changed together
    // with the constants in lookup.h and index_search.h.
    if (out.size() == 96) break;
    if (seen.insert(h.word).second) out.push_back(h);
  }
  return out;
}

std::vector<DictionaryEntry> model_search(const Model& m,
                                          const std::string& query,
                                          bool reading_only) {
  if (query.empty()) return {};
  auto q = chars_of(query);
  const size_t n = q.size();
  auto list_of = [](const std::map<std::string, std::vector<size_t>>& map,
                    const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::vector<size_t>() : it->second;
  };
  std::vector<DictionaryEntry> hits;
  if (reading_only || is_all_hiragana_or_long_vowel(query)) {
    auto take = [&](const ModelRecord& r, MatchKind kind) {
      size_t m_chars = chars_of(r.reading).size();
      for (size_t k = 0; k < r.entries.size() && k < 3; ++k) {
        DictionaryEntry e = r.entries[k];
        e.score = model_hit_score(e.score, kind, n, m_chars);
        e.match_kind = kind;
        hits.push_back(e);
      }
    };
    // For two or more characters the list covers records with the first pair anywhere in the
    // reading, so both walks still have to test the whole query.
    std::vector<size_t> prefix = n == 1 ? list_of(m.by_first_char, q[0])
                                        : list_of(m.by_bigram, q[0] + q[1]);
    for (size_t i : prefix) {
      const ModelRecord& r = m.records[i];
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      if (r.reading.rfind(query, 0) != 0 || r.reading == query) continue;
      take(r, MatchKind::Prefix);
      // The limit is tested after a whole record was taken, so 7 hits can grow to 10. The resize
      // then cuts in walk order, before any sorting by hit score.
      if (hits.size() >= 8) break;
    }
    if (hits.size() > 8) hits.resize(8);
    std::vector<size_t> contains =
        n == 1 ? list_of(m.by_char, q[0]) : list_of(m.by_bigram, q[0] + q[1]);
    for (size_t i : contains) {
      const ModelRecord& r = m.records[i];
      // A reading that begins with the query is left out even if it holds it again later, so かか is
      // no Contains hit for か.
      if (r.reading.rfind(query, 0) == 0) continue;
      if (r.reading.find(query) == std::string::npos) continue;
      take(r, MatchKind::Contains);
      // The count includes the prefix hits and may overshoot, from 191 to 194 at most;
      // model_finish does the final cut.
      if (hits.size() >= 192) break;
    }
    return model_finish(hits);
  }
  std::vector<DictionaryEntry> front, inside;
  for (size_t j : list_of(m.words_by_char, q[0])) {
    DictionaryEntry e = m.words[j];
    size_t chars = chars_of(e.word).size();
    if (e.word == query) {
      e.match_kind = MatchKind::Exact;
      front.push_back(e);
    } else if (e.word.rfind(query, 0) == 0) {
      e.match_kind = MatchKind::Prefix;
      e.score = model_hit_score(e.score, MatchKind::Prefix, n, chars);
      front.push_back(e);
    } else if (e.word.find(query) != std::string::npos) {
      e.match_kind = MatchKind::Contains;
      e.score = model_hit_score(e.score, MatchKind::Contains, n, chars);
      inside.push_back(e);
    }
  }
  // Unlike the reading search, this ranks by hit score before cutting to 8. Exact and Prefix hits
  // share those places, while inside has no cut of its own.
  front = cleaned(front);
  if (front.size() > 8) front.resize(8);
  inside = cleaned(inside);
  front.insert(front.end(), inside.begin(), inside.end());
  return model_finish(front);
}

// The category is part of the text, so a comparison also shows which source won a tie.
std::string describe(const std::vector<DictionaryEntry>& list) {
  std::string out;
  for (const DictionaryEntry& e : list) {
    out += e.word + "/" + std::to_string(e.score) + "/" +
           std::to_string(static_cast<int>(e.match_kind)) + "/" +
           std::to_string(static_cast<int>(e.category)) + " ";
  }
  return out;
}

// A random dictionary text over a few kana and kanji, with duplicate lines,
// equal scores, katakana readings and the odd empty word.
std::string random_text(std::mt19937* rng, int lines) {
  const char* kReadingChars[] = {"か", "き", "く", "ん", "ー", "カ", "あ"};
  const char* kWordChars[] = {"漢", "字", "木", "か", "ア", "1"};
  // Both bounds are inclusive, so the index ranges must follow the array sizes above, 7 and 6. The
  // top score, 12 * 350 = 4200, lies over the 4000 cap of the hit score.
  std::uniform_int_distribution<int> reading_len(1, 7), word_len(0, 3),
      reading_char(0, 6), word_char(0, 5), score(0, 12);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    std::string reading, word;
    for (int k = reading_len(*rng); k > 0; --k) {
      reading += kReadingChars[reading_char(*rng)];
    }
    for (int k = word_len(*rng); k > 0; --k)
      word += kWordChars[word_char(*rng)];
    if (word.empty()) word = " ";  // trimmed to an empty word
    text +=
        reading + "\t" + word + "\t" + std::to_string(score(*rng) * 350) + "\n";
  }
  return text;
}

TEST(MergedIndexModel, MatchesThePlainModel) {
  // The fixed seed repeats the same dictionaries on every run with the same standard library.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 3; ++round) {
    ReadingMap a = parse_dictionary_text({random_text(&rng, 4000)},
                                         EntryCategory::General, false);
    ReadingMap b = parse_dictionary_text({random_text(&rng, 1500)},
                                         EntryCategory::EmojiKaomoji, false);
    ReadingMap c = parse_dictionary_text({random_text(&rng, 800)},
                                         EntryCategory::PersonName, false);
    // c is passed as a word source only, so its entries must show up in words but not in records.
    MergedIndex index = build_merged_index({&a, &b}, {&a, &b, &c});
    Model model = build_model({&a, &b}, {&a, &b, &c});

    // Sizes are asserted first because the loop indexes both vectors by the model's positions.
    ASSERT_EQ(index.records.size(), model.records.size());
    for (size_t i = 0; i < model.records.size(); ++i) {
      ASSERT_EQ(index.records[i].reading, model.records[i].reading) << i;
      std::vector<DictionaryEntry> entries;
      for (const EntryView& e : index.entries_of(index.records[i])) {
        entries.push_back(e.to_entry());
      }
      ASSERT_EQ(describe(entries), describe(model.records[i].entries)) << i;
    }
    ASSERT_EQ(index.words.size(), model.words.size());
    for (size_t j = 0; j < model.words.size(); ++j) {
      ASSERT_EQ(index.words[j]->to_entry(), model.words[j]) << j;
    }
    // key_of turns the model's string key into the index's own key. A failed ASSERT leaves only
    // this lambda, so the checks after it still run.
    auto check_postings = [](const auto& postings, const auto& expected,
                             auto key_of) {
      for (const auto& [text, list] : expected) {
        auto got = postings.find(key_of(text));
        ASSERT_EQ(std::vector<size_t>(got.begin(), got.end()), list) << text;
      }
    };
    auto char_key = [](const std::string& t) {
      size_t pos = 0;
      return next_char(t, &pos);
    };
    auto pair_key = [](const std::string& t) {
      size_t pos = 0;
      // The first character is decoded in its own statement because both calls advance pos and the
      // evaluation order of function arguments is unspecified.
      char32_t first = next_char(t, &pos);
      return bigram_key(first, next_char(t, &pos));
    };
    check_postings(index.by_first_char, model.by_first_char, char_key);
    check_postings(index.by_char, model.by_char, char_key);
    check_postings(index.by_bigram, model.by_bigram, pair_key);
    check_postings(index.words_by_char, model.words_by_char, char_key);

    // The queries vary in length and script. ききき shares its pair list with any query starting きき,
    // so only the full text test tells them apart.
    const char* kQueries[] = {"か",   "き",   "ん",      "ー",     "かき",
                              "きか", "かー", "かきく",  "んかき", "ききき",
                              "漢",   "字木", "1",       "ア",     "か漢",
                              "かa",  "あか", "くくくく"};
    for (const char* query : kQueries) {
      for (bool reading_only : {false, true}) {
        EXPECT_EQ(describe(search_index(index, query, reading_only)),
                  describe(model_search(model, query, reading_only)))
            << query << " reading_only=" << reading_only;
      }
    }
  }
}

}  // namespace
}  // namespace TavioIME
