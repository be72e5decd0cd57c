#ifndef TAVIOIME_SERVICE_RANKING_LATTICE_TEST_MODEL_H_
#define TAVIOIME_SERVICE_RANKING_LATTICE_TEST_MODEL_H_

// Small lattice models in the generator's layout, for tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "service/ranking/lattice_model.h"

namespace TavioIME {

struct TestModelRow {
  std::string reading;
  std::string word;
  uint16_t left;
  uint16_t right;
  int32_t cost;
};

template <typename T>
void PutTestModelValue(std::string* out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out->append(bytes, sizeof(T));
}

// The katakana stand-in for kana that no word covers.
struct TestUnknownWords {
  uint32_t word_class = 0;
  int32_t base_cost = 1000000;  // dear enough never to be chosen
  int32_t char_cost = 0;
  int32_t foreign_discount = 0;
  // LatticeModel::kKanaPairSymbols squared scores, row-major, or none.
  std::vector<int16_t> kana_pairs;
  // Words written side by side: (earlier, later).
  std::vector<std::pair<std::string, std::string>> neighbours;
};

// A model of `classes` classes: `matrix` row-major (right class of the
// earlier word, left class of the later one), dictionary words keyed by
// reading and word, and the model's own words (given sorted by reading).
inline std::string BuildTestModel(uint16_t classes,
                                  const std::vector<int16_t>& matrix,
                                  std::vector<TestModelRow> words,
                                  const std::vector<TestModelRow>& extras,
                                  TestUnknownWords unknown = {}) {
  std::sort(words.begin(), words.end(),
            [](const TestModelRow& a, const TestModelRow& b) {
              return lattice_word_key(a.reading, a.word) <
                     lattice_word_key(b.reading, b.word);
            });
  std::string extra_text;
  for (const TestModelRow& row : extras) {
    extra_text += row.reading + "\t" + row.word + "\t" +
                  std::to_string(row.left) + "\t" + std::to_string(row.right) +
                  "\t" + std::to_string(row.cost) + "\n";
  }
  std::string out = "TVLM";
  PutTestModelValue<uint32_t>(&out, 4);
  PutTestModelValue<uint32_t>(&out, classes);
  PutTestModelValue<uint32_t>(&out, static_cast<uint32_t>(words.size()));
  PutTestModelValue<uint32_t>(&out, static_cast<uint32_t>(extra_text.size()));
  PutTestModelValue<uint32_t>(&out, unknown.word_class);
  PutTestModelValue<int32_t>(&out, unknown.base_cost);
  PutTestModelValue<int32_t>(&out, unknown.char_cost);
  PutTestModelValue<int32_t>(&out, unknown.foreign_discount);
  PutTestModelValue<uint32_t>(
      &out, unknown.kana_pairs.empty()
                ? 0
                : static_cast<uint32_t>(LatticeModel::kKanaPairSymbols));
  // The generator's table: the pairs' keys and those of each word with the
  // empty text, in a power of two slots at most half full.
  std::vector<uint64_t> keys;
  const uint64_t none = lattice_text_hash("");
  for (const auto& [earlier, later] : unknown.neighbours) {
    const uint64_t a = lattice_text_hash(earlier);
    const uint64_t b = lattice_text_hash(later);
    for (const uint64_t key : {lattice_neighbour_key(a, b),
                               lattice_neighbour_key(a, none),
                               lattice_neighbour_key(none, b)}) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
      }
    }
  }
  size_t slots = keys.empty() ? 0 : 2;
  while (slots < 2 * keys.size()) slots *= 2;
  std::vector<uint64_t> neighbours(slots, 0);
  for (const uint64_t key : keys) {
    size_t i = lattice_neighbour_slot(key, slots);
    while (neighbours[i] != 0) i = (i + 1) & (slots - 1);
    neighbours[i] = key;
  }
  PutTestModelValue<uint32_t>(&out, static_cast<uint32_t>(slots));
  for (const int16_t v : matrix) PutTestModelValue<int16_t>(&out, v);
  for (const int16_t v : unknown.kana_pairs)
    PutTestModelValue<int16_t>(&out, v);
  for (const TestModelRow& row : words) {
    PutTestModelValue<uint64_t>(&out, lattice_word_key(row.reading, row.word));
  }
  for (const TestModelRow& row : words) {
    PutTestModelValue<uint16_t>(&out, row.left);
  }
  for (const TestModelRow& row : words) {
    PutTestModelValue<uint16_t>(&out, row.right);
  }
  for (const TestModelRow& row : words) {
    PutTestModelValue<int32_t>(&out, row.cost);
  }
  for (const uint64_t key : neighbours) PutTestModelValue<uint64_t>(&out, key);
  return out + extra_text;
}

// The kana particle を as a cheap word of the model's own, and nothing else:
// enough for the small test dictionary's sentences to keep を in kana.
inline std::string ParticleTestModel() {
  return BuildTestModel(2, {0, 0, 0, 0}, {}, {{"を", "を", 1, 1, 0}});
}

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_LATTICE_TEST_MODEL_H_
