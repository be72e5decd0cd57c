/*
 * Pins down the ranking numbers, the order of tie-breaks and the exact result of every
 * rearrangement. Most tests build small lists with C(), run one function and compare the words
 * through Words(), so a failure shows the whole order at once. Scores are picked so that a chosen
 * key decides, or so that a wrong rule would give a visibly different list. Changing a base, bonus
 * or priority means working out the expected numbers here again.
 */
#include "service/ranking/candidate_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

using K = CandidateKind;
using M = MatchKind;

// Takes the arguments in the order of the fields of Candidate, because the aggregate is filled by
// position.
Candidate C(std::string word, uint32_t score, M match, K kind) {
  return Candidate{std::move(word), score, match, kind};
}

// Reduces a list to its words, fillers showing as empty strings, so order and length can be
// compared in one expectation.
std::vector<std::string> Words(const std::vector<Candidate>& list) {
  std::vector<std::string> out;
  for (const Candidate& c : list) out.push_back(c.word);
  return out;
}

// Each expected value is base + stored score + bonus, worked out by hand: the exact station in
// NamesFirst is 8000 + 920 + 4000 = 12920, the prefix emoji 3000 + 100 + 500 = 3600. The last two
// rows check that a sum past the 32-bit limit stops at 4294967295.
TEST(EffectiveScoreTest, BaseScoreAndBonusByKindMatchAndMode) {
  struct Case {
    Candidate candidate;
    ConversionMode mode;
    uint32_t expected;
  };
  const Case cases[] = {
      {C("u", 0, M::Exact, K::User), ConversionMode::Plain, 54000},
      {C("w", 30000, M::Exact, K::Word), ConversionMode::Plain, 50000},
      {C("w", 2500, M::Exact, K::Word), ConversionMode::Plain, 22500},
      {C("p", 2825, M::Prefix, K::Word), ConversionMode::Plain, 17825},
      {C("c", 100, M::Contains, K::Word), ConversionMode::Plain, 10100},
      {C("t", 1000, M::Exact, K::Translation), ConversionMode::Plain, 10000},
      {C("t", 1000, M::Exact, K::Translation), ConversionMode::TranslationFirst,
       14000},
      {C("t", 3000, M::Exact, K::Translation), ConversionMode::TranslationFirst,
       16000},
      {C("n", 920, M::Exact, K::Person), ConversionMode::Plain, 11420},
      {C("n", 920, M::Exact, K::Station), ConversionMode::NamesFirst, 12920},
      {C("e", 1000, M::Exact, K::Emoji), ConversionMode::Plain, 7500},
      {C("e", 100, M::Prefix, K::Emoji), ConversionMode::Plain, 3600},
      {C("e", 100, M::Contains, K::Emoji), ConversionMode::Plain, 2600},
      {C("s", 950, M::Segmented, K::Compound), ConversionMode::Plain, 5950},
      {C("l", 800, M::Literal, K::Latin), ConversionMode::Plain, 800},
      {C("r", 700, M::Literal, K::Word), ConversionMode::Plain, 700},
      {C("x", 4294967295u, M::Exact, K::Word), ConversionMode::Plain,
       4294967295u},
      {C("x", 4294967000u, M::Exact, K::User), ConversionMode::Plain,
       4294967295u},
  };
  for (const Case& c : cases) {
    // Several rows share a word, so the stored score is printed too, to tell them apart.
    EXPECT_EQ(effective_score(c.candidate, c.mode), c.expected)
        << c.candidate.word << " score " << c.candidate.score;
  }
}

// In many rows the expected winner has the greater word, such as "z" against "a", so falling
// through to the byte comparison would give the opposite answer and fail.
TEST(CandidateOrderTest, TieBreaksInTurn) {
  struct Case {
    Candidate first;
    Candidate second;
    ConversionMode mode;
    const char* why;
  };
  // The person and translation row ties on purpose: 8000 + 0 + 2500 and 8000 + 1500 + 1000 are
  // both 10500, which leaves the decision to priority. Likewise 15000 + 0 for a prefix match
  // equals 10000 + 5000 for a contained one.
  const Case cases[] = {
      {C("b", 0, M::Exact, K::User), C("a", 30000, M::Exact, K::Word),
       ConversionMode::Plain, "user 54000 over general 50000"},
      {C("b", 2500, M::Exact, K::Word), C("a", 2825, M::Prefix, K::Word),
       ConversionMode::Plain, "exact 22500 over prefix 17825"},
      {C("b", 2825, M::Prefix, K::Word), C("a", 1000, M::Exact, K::Translation),
       ConversionMode::Plain, "prefix 17825 over plain translation 10000"},
      {C("z", 0, M::Exact, K::Person), C("a", 1500, M::Exact, K::Translation),
       ConversionMode::Plain, "equal 10500: person priority 5 over 4"},
      {C("zz", 100, M::Exact, K::Word), C("a", 5100, M::Segmented, K::Compound),
       ConversionMode::Plain, "equal 20100: word priority 3 over compound 2"},
      {C("z", 0, M::Prefix, K::Word), C("a", 5000, M::Contains, K::Word),
       ConversionMode::Plain,
       "equal 15000 and priority: prefix before contains"},
      {C("あ", 1000, M::Exact, K::Translation),
       C("zz", 1000, M::Exact, K::Translation), ConversionMode::Plain,
       "translations: fewer characters first although bytes are greater"},
      {C("ab", 1000, M::Exact, K::Word), C("abc", 1000, M::Exact, K::Word),
       ConversionMode::Plain, "bytes: a proper prefix first"},
      {C("z", 4294967295u, M::Exact, K::Word),
       C("a", 4294967290u, M::Exact, K::Word), ConversionMode::Plain,
       "saturated equal: stored score decides"},
      {C("b", 4294967295u, M::Exact, K::User),
       C("a", 4294967295u, M::Exact, K::Word), ConversionMode::Plain,
       "saturated equal: priority decides"},
      {C("z", 0, M::Exact, K::Word), C("a", 800, M::Literal, K::Latin),
       ConversionMode::Plain, "dictionary word over the typed Latin text"},
      {C("z", 800, M::Literal, K::Latin), C("a", 700, M::Literal, K::Word),
       ConversionMode::Plain, "Latin 800 over the literal reading 700"},
      {C("z", 0, M::Contains, K::Emoji), C("a", 700, M::Literal, K::Word),
       ConversionMode::Plain, "any non-zero base over the literal reading"},
  };
  for (const Case& c : cases) {
    // Both directions are checked, since a comparison that answered true either way would pass the
    // first expectation alone.
    EXPECT_TRUE(candidate_order(c.first, c.second, c.mode)) << c.why;
    EXPECT_FALSE(candidate_order(c.second, c.first, c.mode)) << c.why;
  }
}

// std::stable_sort needs a strict weak ordering, and a comparison that breaks it gives undefined
// behaviour rather than merely a wrong order. The test tries all pairs and triples in every mode.
TEST(CandidateOrderTest, IsAStrictOrderInWhichOnlyEqualWordsAreEquivalent) {
  // The list mixes cases that reach different keys: "a" appears under two kinds, "dd" and "e" tie
  // until the character count, and "f" and "g" both saturate, so that their match kinds decide.
  const std::vector<Candidate> all = {
      C("a", 100, M::Exact, K::Word),
      C("b", 100, M::Exact, K::Word),
      C("a", 100, M::Exact, K::User),
      C("c", 0, M::Literal, K::Word),
      C("dd", 1000, M::Exact, K::Translation),
      C("e", 1000, M::Exact, K::Translation),
      C("f", 4294967295u, M::Prefix, K::Emoji),
      C("g", 4294967295u, M::Exact, K::Emoji),
      C("", 0, M::Literal, K::Word),
  };
  for (ConversionMode mode :
       {ConversionMode::Plain, ConversionMode::TranslationFirst,
        ConversionMode::NamesFirst}) {
    for (const Candidate& a : all) {
      // Irreflexive: nothing goes before itself.
      EXPECT_FALSE(candidate_order(a, a, mode));
      for (const Candidate& b : all) {
        const bool ab = candidate_order(a, b, mode);
        const bool ba = candidate_order(b, a, mode);
        EXPECT_FALSE(ab && ba) << a.word << " / " << b.word;
        // Neither going first means the two are equivalent, which is allowed only for the same
        // word.
        if (!ab && !ba) {
          EXPECT_EQ(a.word, b.word);
        }
        for (const Candidate& c : all) {
          // Transitive: a before b and b before c must give a before c.
          if (ab && candidate_order(b, c, mode)) {
            EXPECT_TRUE(candidate_order(a, c, mode));
          }
        }
      }
    }
  }
}

// The translation gains 4000 when the mode favours it, from 19000 to 23000, which lifts it from
// last place over the word at 22500. The name keeps its bonus of 2500 in both sorts and stays at
// 19500.
TEST(SortTest, ModeChangesTheOrder) {
  std::vector<Candidate> list = {
      C("word", 2500, M::Exact, K::Word),           // 22500
      C("name", 9000, M::Exact, K::Person),         // 19500 / 21000
      C("trans", 10000, M::Exact, K::Translation),  // 19000 / 23000
  };
  // Each mode sorts a fresh copy, so the second result does not start from the first one's order.
  std::vector<Candidate> plain = list;
  sort_candidates(&plain, ConversionMode::Plain);
  EXPECT_EQ(Words(plain), (std::vector<std::string>{"word", "name", "trans"}));
  std::vector<Candidate> translations = list;
  sort_candidates(&translations, ConversionMode::TranslationFirst);
  EXPECT_EQ(Words(translations),
            (std::vector<std::string>{"trans", "word", "name"}));
}

// Sorting puts the user's 漢字 (54000) before the general one (22500), and the exact 感じ (22480)
// before the predicted one (15005). The later copy of each goes, and both fillers, with score 0,
// stay at the end.
TEST(RemoveRepeatsTest, FirstOccurrenceStaysAndFillersAreKept) {
  std::vector<Candidate> list = {
      C("漢字", 0, M::Exact, K::User),    C("", 0, M::Literal, K::Word),
      C("感じ", 2480, M::Exact, K::Word), C("漢字", 2500, M::Exact, K::Word),
      C("", 0, M::Literal, K::Word),      C("感じ", 5, M::Prefix, K::Word),
  };
  sort_candidates(&list, ConversionMode::Plain);
  remove_repeats(&list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].word, "漢字");
  // The word alone cannot show which copy survived, so the kind is checked here and the match kind
  // for the second word.
  EXPECT_EQ(list[0].kind, K::User);
  EXPECT_EQ(list[1].word, "感じ");
  EXPECT_EQ(list[1].match_kind, M::Exact);
  EXPECT_EQ(list[2].word, "");
  EXPECT_EQ(list[3].word, "");
}

// Words w0, w1 and so on with identical scores, used as neutral neighbours whose order is easy to
// read back.
std::vector<Candidate> NumberedWords(size_t n) {
  std::vector<Candidate> list;
  for (size_t i = 0; i < n; ++i) {
    list.push_back(C("w" + std::to_string(i), 100, M::Exact, K::Word));
  }
  return list;
}

// Covers both sides of the page border: position 4 is the last place of the first page and stays,
// 5 is the first beyond it and moves to 1. From 0 the translation must not be pushed down to 1.
TEST(PromotionTest, TranslationMovesUpOnlyFromBeyondTheFirstPage) {
  struct Case {
    size_t position;
    size_t expected;
  };
  for (const Case& c : {Case{4, 4}, Case{5, 1}, Case{7, 1}, Case{0, 0}}) {
    // Nine words plus the inserted translation make ten candidates, so each tested position has
    // neighbours behind it.
    std::vector<Candidate> list = NumberedWords(9);
    list.insert(list.begin() + static_cast<long>(c.position),
                C("T", 1000, M::Exact, K::Translation));
    promote_translation(&list);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[c.expected].word, "T") << "from " << c.position;
    // The others keep their order.
    std::vector<std::string> rest;
    for (const Candidate& cand : list) {
      if (cand.word != "T") rest.push_back(cand.word);
    }
    EXPECT_EQ(rest, Words(NumberedWords(9)));
  }
  // A predicted translation is not an exact one.
  std::vector<Candidate> list = NumberedWords(7);
  // It sits at position 7, far enough back to be moved if the match kind were ignored.
  list.push_back(C("P", 1000, M::Prefix, K::Translation));
  promote_translation(&list);
  EXPECT_EQ(list.back().word, "P");
}

// Three situations: a translation to follow, no translation, and typed text in a single case.
TEST(PromotionTest, MixedCaseTypedTextBringsItsLatinCandidateUp) {
  const Candidate latin = C("iPhone", 800, M::Literal, K::Latin);
  const Candidate translation = C("T", 1000, M::Exact, K::Translation);
  {
    std::vector<Candidate> list = NumberedWords(3);
    list.push_back(translation);
    // A second w0 separates the translation from the Latin candidate; without it "iPhone" would
    // already stand in its final place and the test could not see a move.
    list.push_back(NumberedWords(1)[0]);
    list.push_back(latin);
    promote_mixed_case(&list, "iPhone");
    EXPECT_EQ(Words(list), (std::vector<std::string>{"w0", "w1", "w2", "T",
                                                     "iPhone", "w0"}));
  }
  {
    // With no exact translation to follow, the Latin candidate goes from position 3 to the very
    // top.
    std::vector<Candidate> list = NumberedWords(3);
    list.push_back(latin);
    promote_mixed_case(&list, "iPhone");
    EXPECT_EQ(Words(list),
              (std::vector<std::string>{"iPhone", "w0", "w1", "w2"}));
  }
  // The candidate's word equals the typed text in both rounds, so only the lack of mixed capitals
  // and small letters can keep it at the end.
  for (const char* typed : {"iphone", "IPHONE"}) {
    std::vector<Candidate> list = NumberedWords(3);
    Candidate lower = latin;
    lower.word = typed;
    list.push_back(lower);
    promote_mixed_case(&list, typed);
    EXPECT_EQ(list.back().word, typed);
  }
}

// The kana spellings start at 1 and 2 and the last exact name, 棚下, sits at 5. The predicted
// station 田中駅 at 6 must not draw the kana any further back.
TEST(KanaFormsAfterNamesTest, KanaMoveBehindTheLastExactNameOnly) {
  const std::vector<Candidate> list = {
      C("棚か", 900, M::Exact, K::Word),
      C("たなか", 19000, M::Literal, K::Word),
      C("タナカ", 18999, M::Literal, K::Word),
      C("田中角", 900, M::Prefix, K::Word),
      C("田中", 950, M::Exact, K::Person),
      C("棚下", 940, M::Exact, K::Place),
      C("田中駅", 900, M::Prefix, K::Station),
  };
  std::vector<Candidate> moved = list;
  // Positions 1 to 5 rotate by two, so 田中角, although only a prediction, also moves ahead of the
  // kana along with the two names.
  kana_forms_after_names(&moved, 1, 2);
  EXPECT_EQ(Words(moved),
            (std::vector<std::string>{"棚か", "田中角", "田中", "棚下",
                                      "たなか", "タナカ", "田中駅"}));
  // No exact name after them (a predicted one does not count): unchanged.
  std::vector<Candidate> no_names = {list[1], list[2], list[3], list[6]};
  // Remembered before the call, since the function works in place.
  const std::vector<std::string> before = Words(no_names);
  kana_forms_after_names(&no_names, 0, 2);
  EXPECT_EQ(Words(no_names), before);
  // Out of range or nothing to move: unchanged.
  std::vector<Candidate> same = list;
  // From 6, two candidates would reach 8 in a list of seven, so the call must do nothing. The next
  // one has a valid start but a count of 0.
  kana_forms_after_names(&same, 6, 2);
  kana_forms_after_names(&same, 1, 0);
  EXPECT_EQ(Words(same), Words(list));
}

// Only p0 and c0 are both preferred and predicted, so they alone go to the back, in their old
// order. w1 and t0 are predictions too but of other kinds, and e0 and e1 are preferred but exact,
// so all four keep their order in front.
TEST(ExactPreferredFirstTest, PredictedPreferredCandidatesMoveBehind) {
  std::vector<Candidate> list = {
      C("w0", 0, M::Exact, K::Word),
      C("p0", 0, M::Prefix, K::Person),
      C("w1", 0, M::Prefix, K::Word),
      C("c0", 0, M::Contains, K::Station),
      C("e0", 0, M::Exact, K::Person),
      C("e1", 0, M::Exact, K::Place),
      C("t0", 0, M::Prefix, K::Translation),
  };
  exact_preferred_first(&list, {K::Person, K::Place, K::Station});
  EXPECT_EQ(Words(list), (std::vector<std::string>{"w0", "w1", "e0", "e1", "t0",
                                                   "p0", "c0"}));
}

TEST(InterleavePagesTest, ReservesQuotaAndFillsPages) {
  const Candidate filler = page_filler();
  // Whole-record comparison, because a filler must match in score, match kind and kind as well as
  // in its empty word.
  EXPECT_EQ(filler, C("", 0, M::Literal, K::Word));

  std::vector<Candidate> names;
  // Six names with a quota of 4 need a second page.
  for (int i = 0; i < 6; ++i) {
    names.push_back(C("n" + std::to_string(i), 920, M::Exact, K::Person));
  }
  const auto six =
      interleave_pages(names, {K::Person, K::Place, K::Station}, 4);
  // The fifth place of the first page is kept for other kinds and becomes a filler, though n4 is
  // still waiting; n4 opens the second page instead.
  EXPECT_EQ(Words(six), (std::vector<std::string>{"n0", "n1", "n2", "n3", "",
                                                  "n4", "n5", "", "", ""}));

  // No candidates at all still give one full page of five fillers.
  const auto empty = interleave_pages({}, {K::Translation}, 3);
  EXPECT_EQ(Words(empty), (std::vector<std::string>(5, "")));

  // Preferred candidates take the top places of every page even when
  // others ranked above them.
  const std::vector<Candidate> mixed = {
      C("w0", 0, M::Exact, K::Word), C("w1", 0, M::Exact, K::Word),
      C("w2", 0, M::Exact, K::Word), C("t0", 0, M::Exact, K::Translation),
      C("w3", 0, M::Exact, K::Word), C("w4", 0, M::Exact, K::Word),
      C("w5", 0, M::Exact, K::Word),
  };
  // A quota of 3 leaves two places for the rest, so six words need three pages while one
  // translation needs one. On later pages the words start at the top, yet still come only two to a
  // page.
  EXPECT_EQ(Words(interleave_pages(mixed, {K::Translation}, 3)),
            (std::vector<std::string>{"t0", "w0", "w1", "", "", "w2", "w3", "",
                                      "", "", "w4", "w5", "", "", ""}));
}

}  // namespace
}  // namespace TavioIME
