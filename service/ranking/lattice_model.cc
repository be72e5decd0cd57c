#include "service/ranking/lattice_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace TavioIME {
namespace {

constexpr std::string_view kMagic = "TVLM";
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 4 + 4 * 8;

template <typename T>
T ReadAt(std::string_view bytes, size_t offset) {
  // Little-endian on every target we build for; memcpy because the linked
  // bytes carry no alignment.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Splits "a\tb\tc\td\te" into five fields.
bool SplitFields(std::string_view line, std::string_view (&fields)[5]) {
  for (size_t i = 0; i < 5; ++i) {
    const size_t tab = line.find('\t');
    if (i == 4) {
      if (tab != std::string_view::npos) return false;
      fields[i] = line;
    } else {
      if (tab == std::string_view::npos) return false;
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
  }
  return true;
}

}  // namespace

uint64_t lattice_word_key(std::string_view reading, std::string_view word) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&hash](std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
  };
  mix(reading);
  mix("\t");
  mix(word);
  return hash;
}

std::optional<LatticeModel> LatticeModel::Parse(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != kMagic) {
    return std::nullopt;
  }
  const uint32_t version = ReadAt<uint32_t>(bytes, 4);
  const uint64_t classes = ReadAt<uint32_t>(bytes, 8);
  const uint64_t entries = ReadAt<uint32_t>(bytes, 12);
  const uint64_t extra_bytes = ReadAt<uint32_t>(bytes, 16);
  const uint32_t unknown_class = ReadAt<uint32_t>(bytes, 20);
  if (version != kVersion || classes == 0 || classes > 65535 ||
      unknown_class >= classes) {
    return std::nullopt;
  }
  const uint64_t matrix = classes * classes * 2;
  const uint64_t table = entries * (8 + 2 + 2 + 4);
  if (kHeaderSize + matrix + table + extra_bytes != bytes.size()) {
    return std::nullopt;
  }
  LatticeModel model;
  model.bytes_ = bytes;
  model.unknown_class_ = static_cast<uint16_t>(unknown_class);
  model.unknown_base_cost_ = ReadAt<int32_t>(bytes, 24);
  model.unknown_char_cost_ = ReadAt<int32_t>(bytes, 28);
  model.unknown_foreign_discount_ = ReadAt<int32_t>(bytes, 32);
  model.classes_ = static_cast<size_t>(classes);
  model.entries_ = static_cast<size_t>(entries);
  model.matrix_offset_ = kHeaderSize;
  model.keys_offset_ = model.matrix_offset_ + static_cast<size_t>(matrix);
  model.lefts_offset_ = model.keys_offset_ + model.entries_ * 8;
  model.rights_offset_ = model.lefts_offset_ + model.entries_ * 2;
  model.costs_offset_ = model.rights_offset_ + model.entries_ * 2;
  model.extras_ = bytes.substr(model.costs_offset_ + model.entries_ * 4);

  uint64_t previous_key = 0;
  for (size_t i = 0; i < model.entries_; ++i) {
    const uint64_t key = ReadAt<uint64_t>(bytes, model.keys_offset_ + i * 8);
    if (i > 0 && key <= previous_key) return std::nullopt;
    previous_key = key;
    if (ReadAt<uint16_t>(bytes, model.lefts_offset_ + i * 2) >= classes ||
        ReadAt<uint16_t>(bytes, model.rights_offset_ + i * 2) >= classes) {
      return std::nullopt;
    }
  }

  std::string_view rest = model.extras_;
  std::string_view previous_reading;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    std::string_view fields[5];
    if (!SplitFields(rest.substr(0, newline), fields)) return std::nullopt;
    rest.remove_prefix(newline + 1);
    const auto left = ParseInt(fields[2]);
    const auto right = ParseInt(fields[3]);
    const auto cost = ParseInt(fields[4]);
    if (!left || !right || !cost || *left < 0 ||
        *left >= static_cast<int64_t>(classes) || *right < 0 ||
        *right >= static_cast<int64_t>(classes) || *cost < INT32_MIN ||
        *cost > INT32_MAX || fields[0].empty() || fields[1].empty() ||
        fields[0] < previous_reading) {
      return std::nullopt;
    }
    previous_reading = fields[0];
    model.extra_lines_.push_back(ExtraLine{
        fields[0],
        ModelWord{fields[1], WordClasses{static_cast<uint16_t>(*left),
                                         static_cast<uint16_t>(*right),
                                         static_cast<int32_t>(*cost)}}});
  }
  return model;
}

int32_t LatticeModel::unknown_cost(size_t chars, bool foreign) const {
  const int64_t cost = static_cast<int64_t>(unknown_base_cost_) +
                       static_cast<int64_t>(unknown_char_cost_) *
                           static_cast<int64_t>(std::min<size_t>(chars, 1024)) -
                       (foreign ? unknown_foreign_discount_ : 0);
  return static_cast<int32_t>(
      std::clamp<int64_t>(cost, INT32_MIN / 2, INT32_MAX / 2));
}

int32_t LatticeModel::connection(uint16_t right_class,
                                 uint16_t left_class) const {
  if (right_class >= classes_ || left_class >= classes_) return 0;
  return ReadAt<int16_t>(
      bytes_,
      matrix_offset_ +
          (static_cast<size_t>(right_class) * classes_ + left_class) * 2);
}

std::optional<WordClasses> LatticeModel::find(std::string_view reading,
                                              std::string_view word) const {
  const uint64_t key = lattice_word_key(reading, word);
  size_t low = 0;
  size_t high = entries_;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const uint64_t at = ReadAt<uint64_t>(bytes_, keys_offset_ + mid * 8);
    if (at < key) {
      low = mid + 1;
    } else if (at > key) {
      high = mid;
    } else {
      return WordClasses{ReadAt<uint16_t>(bytes_, lefts_offset_ + mid * 2),
                         ReadAt<uint16_t>(bytes_, rights_offset_ + mid * 2),
                         ReadAt<int32_t>(bytes_, costs_offset_ + mid * 4)};
    }
  }
  return std::nullopt;
}

void LatticeModel::extra_words(std::string_view reading,
                               std::vector<ModelWord>* out) const {
  auto it = std::lower_bound(extra_lines_.begin(), extra_lines_.end(), reading,
                             [](const ExtraLine& line, std::string_view r) {
                               return line.reading < r;
                             });
  for (; it != extra_lines_.end() && it->reading == reading; ++it) {
    out->push_back(it->word);
  }
}

}  // namespace TavioIME
