// The lattice model as a view: opening checks the header only, lookups read
// the bytes in place, and the model linked into the service is whole.

#include "service/ranking/lattice_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/system_dictionary.h"
#include "service/ranking/lattice_test_model.h"

namespace TavioIME {

std::string_view embedded_lattice_model();

namespace {

std::vector<std::string_view> Words(const LatticeModel& model,
                                    std::string_view reading) {
  std::vector<ModelWord> found;
  model.extra_words(reading, &found);
  std::vector<std::string_view> words;
  for (const ModelWord& w : found) words.push_back(w.word);
  return words;
}

TEST(LatticeModelViewTest, RefusesADamagedHeaderOrAnIndexOfOtherBytes) {
  const std::string good = BuildTestModel(
      2, {0, 1, 2, 3}, {{"あ", "亜", 1, 1, 10}}, {{"に", "に", 1, 0, 5}});
  const std::string index = LatticeModel::BuildExtrasIndex(good);
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(LatticeModel::View(good, index).has_value());
  std::string bad_version = good;
  bad_version[4] = 3;  // the layout before the neighbours
  std::string bad_unknown = good;
  bad_unknown[20] = 2;  // the unknown-word class must be one of the 2
  const std::vector<std::string> bad = {
      "",
      "TVLM",
      good.substr(0, good.size() - 1),
      "XVLM" + good.substr(4),
      good + "x",
      bad_version,
      bad_unknown,
  };
  for (const std::string& bytes : bad) {
    EXPECT_FALSE(LatticeModel::View(bytes, index).has_value()) << bytes.size();
    EXPECT_FALSE(LatticeModel::Parse(bytes).has_value()) << bytes.size();
    EXPECT_TRUE(LatticeModel::BuildExtrasIndex(bytes).empty()) << bytes.size();
  }

  // The index is tied to the model's size and header; a model of the same
  // size and header with other lines is the damaged body of the next test.
  const std::string other = BuildTestModel(
      2, {0, 1, 2, 3}, {{"あ", "亜", 1, 1, 10}}, {{"ぬ", "縫", 1, 0, 50}});
  std::string bad_magic = index;
  bad_magic[0] = 'X';
  std::string bad_slots = index;
  bad_slots[24] = 3;  // not a power of two
  const std::vector<std::string> bad_indexes = {
      "",
      index.substr(0, index.size() - 1),
      index + std::string(8, '\0'),
      bad_magic,
      bad_slots,
      LatticeModel::BuildExtrasIndex(other),
  };
  for (const std::string& bytes : bad_indexes) {
    EXPECT_FALSE(LatticeModel::View(good, bytes).has_value()) << bytes.size();
  }
}

TEST(LatticeModelViewTest, KanaPairTable) {
  constexpr size_t kSymbols = LatticeModel::kKanaPairSymbols;
  TestUnknownWords unknown;
  unknown.kana_pairs.assign(kSymbols * kSymbols, 0);
  unknown.kana_pairs[(U'て' - U'ぁ') * kSymbols + (U'ぃ' - U'ぁ')] = 740;
  unknown.kana_pairs[(kSymbols - 2) * kSymbols + (kSymbols - 1)] = 670;
  unknown.kana_pairs[(kSymbols - 1) * kSymbols + (U'ん' - U'ぁ')] = -300;
  const std::string with = BuildTestModel(2, {0, 0, 0, 0}, {}, {}, unknown);
  const std::optional<LatticeModel> model = LatticeModel::Parse(with);
  ASSERT_TRUE(model.has_value());
  constexpr char32_t kEdge = LatticeModel::kKanaEdge;
  struct Case {
    char32_t earlier;
    char32_t later;
    int32_t score;
  };
  const Case kCases[] = {
      {U'て', U'ぃ', 740}, {U'ー', kEdge, 670}, {kEdge, U'ん', -300},
      {U'ぃ', U'て', 0},   {U'て', U'テ', 0},   {U'漢', U'ぃ', 0},
      {U'ー', U'ー', 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(model->kana_pair_score(c.earlier, c.later), c.score)
        << static_cast<uint32_t>(c.earlier) << " "
        << static_cast<uint32_t>(c.later);
  }
  // Without the table every pair scores 0.
  const std::string without = BuildTestModel(2, {0, 0, 0, 0}, {}, {});
  const std::optional<LatticeModel> plain = LatticeModel::Parse(without);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->kana_pair_score(U'て', U'ぃ'), 0);
  // A table of another symbol count, or one cut short, is refused.
  std::string other_count = with;
  other_count[36] = static_cast<char>(kSymbols - 1);
  EXPECT_FALSE(LatticeModel::Parse(other_count).has_value());
  EXPECT_FALSE(LatticeModel::Parse(without.substr(0, 36) + std::string(1, 88) +
                                   without.substr(37))
                   .has_value());
}

TEST(LatticeModelViewTest, WrittenNeighboursInTheirOrder) {
  TestUnknownWords unknown;
  unknown.neighbours = {{"グリッド", "拘束"}, {"三角", "化"}, {"譜", "サイズ"}};
  const std::string bytes = BuildTestModel(
      2, {0, 0, 0, 0}, {{"あ", "亜", 1, 1, 10}}, {{"に", "に", 1, 0, 5}},
      unknown);
  const std::optional<LatticeModel> model = LatticeModel::Parse(bytes);
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(model->written_neighbours("グリッド", "拘束"));
  EXPECT_TRUE(model->written_neighbours("三角", "化"));
  EXPECT_TRUE(model->written_neighbours("譜", "サイズ"));
  EXPECT_FALSE(model->written_neighbours("拘束", "グリッド"));
  EXPECT_FALSE(model->written_neighbours("グリッド", "高速"));
  EXPECT_FALSE(model->written_neighbours("グリッド拘束", ""));
  // The words and the extra lines around the keys still read right.
  ASSERT_TRUE(model->find("あ", "亜").has_value());
  EXPECT_EQ(model->find("あ", "亜")->cost, 10);
  EXPECT_EQ(Words(*model, "に"), std::vector<std::string_view>{"に"});

  // A key moved to where its probe does not reach is a damaged body, and
  // so is a table of slots that are not a power of two.
  // Three pairs, each word beginning or ending one: nine keys, 32 slots.
  const size_t slots = model->neighbour_slots();
  ASSERT_EQ(slots, 32u);
  EXPECT_TRUE(model->begins_written_neighbours(lattice_text_hash("三角")));
  EXPECT_TRUE(model->ends_written_neighbours(lattice_text_hash("化")));
  EXPECT_FALSE(model->ends_written_neighbours(lattice_text_hash("三角")));
  EXPECT_FALSE(model->begins_written_neighbours(lattice_text_hash("高速")));
  const size_t table =
      bytes.size() - std::string_view("に\tに\t1\t0\t5\n").size() -
      slots * 8;
  std::string moved = bytes;
  size_t full = 0;
  while (std::string_view(moved).substr(table + full * 8, 8) ==
         std::string(8, '\0')) {
    ++full;
  }
  const uint64_t key = [&] {
    uint64_t k;
    std::memcpy(&k, moved.data() + table + full * 8, 8);
    return k;
  }();
  // Into the slot before its probe's start, which is empty (the table is
  // at most half full, so some slot before it is).
  const size_t mask = slots - 1;
  const size_t home = lattice_neighbour_slot(key, slots);
  size_t empty = (home + mask) & mask;
  while (std::string_view(moved).substr(table + empty * 8, 8) !=
         std::string(8, '\0')) {
    empty = (empty + mask) & mask;
  }
  std::memset(moved.data() + table + full * 8, 0, 8);
  std::memcpy(moved.data() + table + empty * 8, &key, 8);
  EXPECT_FALSE(LatticeModel::Parse(moved).has_value());
  // Thirty slots whose size adds up are refused too: a probe wraps by a
  // mask.
  std::string odd = bytes;
  odd[40] = 30;
  odd.erase(table + 30 * 8, 2 * 8);
  EXPECT_FALSE(LatticeModel::Parse(odd).has_value());
  // A model without any is whole and knows none.
  const std::optional<LatticeModel> none =
      LatticeModel::Parse(BuildTestModel(2, {0, 0, 0, 0}, {}, {}));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->written_neighbours("三角", "化"));
}

std::string Replaced(std::string bytes, std::string_view from,
                     std::string_view to) {
  const size_t at = bytes.rfind(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(from.size(), to.size());
  return bytes.replace(at, from.size(), to);
}

TEST(LatticeModelViewTest, ADamagedBodyGivesWrongCostsNeverAStrayRead) {
  // Bodies damaged after their index was built (the header, and so the
  // pairing, unchanged): View opens them, Parse refuses them, and every
  // lookup stays inside the bytes.
  const std::string good = BuildTestModel(
      2, {0, 1, 2, 3}, {{"あ", "亜", 1, 0, 10}},
      {{"か", "蚊", 1, 0, 5}, {"に", "に", 1, 0, 5}, {"に", "似", 0, 1, 6}});
  const std::string index = LatticeModel::BuildExtrasIndex(good);
  ASSERT_FALSE(index.empty());
  struct Case {
    std::string bytes;
    std::vector<std::string_view> ni;  // what extra_words("に") gives
  };
  // The index holds the classes and costs, so damaged numbers change
  // nothing; a line whose place or reading moved is no longer found.
  const std::vector<Case> cases = {
      {Replaced(good, "に\t1\t0", "に\t9\t0"), {"に", "似"}},
      {Replaced(good, "5\nに", "5xに"), {"に"}},
      {Replaced(good, "6\n", "6x"), {"に", "似"}},
      {Replaced(good, "\tに\t1", "\tに\t\t"), {"に", "似"}},
      {Replaced(good, "か\t蚊", "ぬ\t蚊"), {"に", "似"}},
      {Replaced(good, "か\t蚊\t1\t0\t5\nに", "に\t蚊\t1\t0\t5\nか"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LatticeModel::Parse(c.bytes).has_value());
    const std::optional<LatticeModel> model =
        LatticeModel::View(c.bytes, index);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(Words(*model, "に"), c.ni) << c.bytes.substr(c.bytes.size() - 40);
    for (const char* reading : {"", "あ", "か", "ぬ", "\t", "\n", "x"}) {
      for (const std::string_view word : Words(*model, reading)) {
        EXPECT_FALSE(word.empty());
      }
    }
    (void)model->find("あ", "亜");
    EXPECT_EQ(model->connection(7, 9), 0);
  }
}

TEST(LatticeModelViewTest, FindsEveryReadingOfAModelOfManyLines) {
  // Readings of 1 to 3 kana, some with many words, some with one; the
  // bisection must find the first line of each and none of the gaps.
  std::vector<TestModelRow> extras;
  std::vector<std::string> readings;
  const std::string kana[] = {"あ", "い", "う", "か", "き", "さ", "ん"};
  for (const std::string& a : kana) {
    for (const std::string& b :
         {std::string(), std::string("い"), std::string("かき")}) {
      readings.push_back(a + b);
    }
  }
  std::sort(readings.begin(), readings.end());
  for (size_t r = 0; r < readings.size(); ++r) {
    for (size_t w = 0; w < r % 5 + 1; ++w) {
      extras.push_back({readings[r], readings[r] + std::to_string(w), 1, 0,
                        static_cast<int32_t>(w)});
    }
  }
  const std::string bytes = BuildTestModel(2, {0, 0, 0, 0}, {}, extras);
  const std::optional<LatticeModel> model = LatticeModel::Parse(bytes);
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->extra_word_count(), extras.size());
  for (size_t r = 0; r < readings.size(); ++r) {
    std::vector<std::string_view> expected;
    for (const TestModelRow& row : extras) {
      if (row.reading == readings[r]) expected.push_back(row.word);
    }
    EXPECT_EQ(Words(*model, readings[r]), expected) << readings[r];
  }
  for (const char* absent : {"", "ぁ", "あう", "いかき゛", "んん", "ゔ"}) {
    EXPECT_TRUE(Words(*model, absent).empty()) << absent;
  }
}

TEST(LatticeModelViewTest, TheLinkedModelIsWholeAndFindsWhatALineScanFinds) {
  const std::string_view bytes = embedded_lattice_model();
  // The service opens it as a view; this is the check of its body (the
  // build's is the same), and the image's index is the one it gives.
  const std::optional<LatticeModel> model = LatticeModel::Parse(bytes);
  ASSERT_TRUE(model.has_value());
  ASSERT_NE(system_lattice_model(), nullptr);
  EXPECT_EQ(system_dictionary().lattice_index,
            LatticeModel::BuildExtrasIndex(bytes));
  EXPECT_EQ(system_lattice_model()->word_count(), model->word_count());

  // Every reading of the extra lines, and each with a character appended
  // (mostly absent), against a scan of the lines in order.
  const size_t header = 44;
  const size_t kana_pairs =
      LatticeModel::kKanaPairSymbols * LatticeModel::kKanaPairSymbols * 2;
  const size_t extras_at = header +
                           model->class_count() * model->class_count() * 2 +
                           kana_pairs + model->word_count() * 16 +
                           model->neighbour_slots() * 8;
  EXPECT_GT(model->neighbour_slots(), 0u);
  // The generator's keys and slots are the service's: a pair the counted
  // text writes everywhere is found, and not the other way round.
  EXPECT_TRUE(model->written_neighbours("伝達", "関数"));
  EXPECT_FALSE(model->written_neighbours("関数", "伝達"));
  std::string_view rest = bytes.substr(extras_at);
  std::map<std::string_view, std::vector<std::string_view>> lines;
  size_t count = 0;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    const size_t tab = line.find('\t');
    const size_t tab2 = line.find('\t', tab + 1);
    lines[line.substr(0, tab)].push_back(line.substr(tab + 1, tab2 - tab - 1));
    rest.remove_prefix(newline + 1);
    ++count;
  }
  ASSERT_EQ(count, model->extra_word_count());
  const auto expected = [&lines](std::string_view reading) {
    const auto it = lines.find(reading);
    return it == lines.end() ? std::vector<std::string_view>() : it->second;
  };
  size_t checked = 0;
  for (const auto& [reading, words] : lines) {
    EXPECT_EQ(Words(*system_lattice_model(), reading), words) << reading;
    const std::string longer = std::string(reading) + "ゑ";
    EXPECT_EQ(Words(*model, longer), expected(longer)) << longer;
    const std::string shorter(reading.substr(0, reading.size() - 1));
    EXPECT_EQ(Words(*model, shorter), expected(shorter)) << shorter;
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace TavioIME
