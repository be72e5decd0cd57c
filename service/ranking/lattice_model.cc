/*
 * Reads a packed word model in place: a header, a class connection matrix, an optional kana pair
 * table, sorted word keys with parallel class and cost columns, a hash table of neighbouring
 * words, and tab-separated extra lines. ViewModel checks the header and the section sizes and
 * fixes the offsets; View adds a prebuilt index of the extra lines, while Parse checks the whole
 * body and builds that index itself. Lookups then read straight from the viewed bytes, which must
 * outlive the model and the words it hands out. BuildExtrasIndex writes the layout that View and
 * extra_words read, so the three must change together.
 */
#include "service/ranking/lattice_model.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace TavioIME {
namespace {

constexpr std::string_view kMagic = "TVLM";
constexpr uint32_t kVersion = 4;
// The magic and ten 32-bit fields, 44 bytes in all; the last field starts at offset 40.
constexpr size_t kHeaderSize = 4 + 4 * 10;

// The extras index: magic, version, the model's size and the FNV-1a hash
// of its header (which tie the index to the bytes it was built from), the
// slot count (a power of two) and the number of lines; then the slots, then
// one record per extra line in file order. A slot holds the number of its
// reading's first record plus one (0 for an empty slot), its number of
// records and 16 more bits of the reading's hash, so that most slots of
// other readings are passed over without reading their text. A record holds
// the line's word as an offset and size in the extra text, its classes and
// cost, and the size of its reading, which begins the line.
constexpr std::string_view kIndexMagic = "TVLX";
// View refuses any other number, so a changed slot, record or hash layout needs a new one.
constexpr uint32_t kIndexVersion = 2;
// 4 + 4 + 8 + 8 + 4 + 4 bytes, in the order given above.
constexpr size_t kIndexHeaderSize = 32;
constexpr size_t kSlotSize = 8;
constexpr size_t kRecordSize = 16;

// Checks no bounds: the caller must already know that offset + sizeof(T) lies within the bytes.
template <typename T>
T ReadAt(std::string_view bytes, size_t offset) {
  // Little-endian on every target we build for; memcpy because the linked
  // bytes carry no alignment.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Overwrites bytes that are already there and never grows the string, so callers size it first.
template <typename T>
void PutAt(std::string* bytes, size_t offset, T value) {
  std::memcpy(bytes->data() + offset, &value, sizeof(T));
}

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;

// FNV-1a of `text`, going on from `hash` (the hash of what comes before it).
uint64_t Fnv1a(std::string_view text, uint64_t hash = kFnvOffsetBasis) {
  for (const char c : text) {
    // Without the cast a signed char such as the UTF-8 byte 0xE3 would be sign-extended and flip
    // all the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// FNV-1a spreads a change of the last bytes poorly into the low bits (the
// slot) and the high bits (the tag), and readings of one length often differ
// only there; a final mix spreads it into all of them.
uint64_t ReadingHash(std::string_view reading) {
  uint64_t hash = Fnv1a(reading);
  // Each step can be undone (a shift-xor or an odd multiplier), so different FNV hashes stay
  // different.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}
// Taken from the top bits because the slot number uses the low ones; readings that meet in one
// slot can still differ here.
uint16_t SlotTag(uint64_t hash) { return static_cast<uint16_t>(hash >> 48); }

// Covers the header alone, which keeps opening cheap. Changes to the body do not show in it, so
// extra_words compares each record with the text.
uint64_t ModelHeaderHash(std::string_view bytes) {
  return Fnv1a(bytes.substr(0, kHeaderSize));
}

std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole field: "12x", "+5", an empty field and a value beyond 64 bits
  // all give nullopt.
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
      // The last field takes the rest of the line, so a tab in it means a sixth field and the line
      // is refused.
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

// Fields are reading, word, left class, right class and cost. `out` is written only on success,
// and its texts are views into `line`, which BuildExtrasIndex relies on to work out offsets.
bool LatticeModel::ParseExtraLine(std::string_view line, size_t classes,
                                  ExtraLine* out) {
  std::string_view fields[5];
  if (!SplitFields(line, fields)) return false;
  const auto left = ParseInt(fields[2]);
  const auto right = ParseInt(fields[3]);
  const auto cost = ParseInt(fields[4]);
  const auto limit = static_cast<int64_t>(classes);
  // Ranges are checked while the values are still 64 bits wide, so the casts below lose nothing.
  // With 2 classes, 0 and 1 pass and 2 is refused.
  if (!left || !right || !cost || *left < 0 || *left >= limit || *right < 0 ||
      *right >= limit || *cost < INT32_MIN || *cost > INT32_MAX ||
      fields[0].empty() || fields[1].empty()) {
    return false;
  }
  *out =
      ExtraLine{fields[0],
                ModelWord{fields[1], WordClasses{static_cast<uint16_t>(*left),
                                                 static_cast<uint16_t>(*right),
                                                 static_cast<int32_t>(*cost)}}};
  return true;
}

// Equals the hash of "reading TAB word". The tab keeps "ab" + "c" apart from "a" + "bc". The
// sorted keys in the model must be made the same way, or find misses them.
uint64_t lattice_word_key(std::string_view reading, std::string_view word) {
  return Fnv1a(word, Fnv1a("\t", Fnv1a(reading)));
}

// Reads the two headers and no slots, records or body, so the cost does not grow with the model.
// That is why extra_words has to bound each slot and record it uses.
std::optional<LatticeModel> LatticeModel::View(std::string_view bytes,
                                               std::string_view extras_index) {
  std::optional<LatticeModel> model = ViewModel(bytes);
  if (!model) return std::nullopt;
  // The size test comes first because ReadAt does not check it.
  if (extras_index.size() < kIndexHeaderSize ||
      extras_index.substr(0, 4) != kIndexMagic ||
      ReadAt<uint32_t>(extras_index, 4) != kIndexVersion ||
      ReadAt<uint64_t>(extras_index, 8) != bytes.size() ||
      ReadAt<uint64_t>(extras_index, 16) != ModelHeaderHash(bytes)) {
    return std::nullopt;
  }
  // Widened to 64 bits so that the size sum below cannot wrap.
  const uint64_t slots = ReadAt<uint32_t>(extras_index, 24);
  const uint64_t records = ReadAt<uint32_t>(extras_index, 28);
  // A power of two shares no bit with the number below it (8 & 7 is 0, 3 & 2 is 2); probes wrap
  // with slot_mask_ and need this.
  if (slots == 0 || (slots & (slots - 1)) != 0 ||
      kIndexHeaderSize + slots * kSlotSize + records * kRecordSize !=
          extras_index.size()) {
    return std::nullopt;
  }
  model->index_ = extras_index;
  model->slot_mask_ = static_cast<size_t>(slots - 1);
  model->records_offset_ =
      kIndexHeaderSize + static_cast<size_t>(slots) * kSlotSize;
  model->record_count_ = static_cast<size_t>(records);
  return model;
}

// Leaves index_ unset: on such a model extra_words finds nothing, while the other lookups work.
std::optional<LatticeModel> LatticeModel::ViewModel(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != kMagic) {
    return std::nullopt;
  }
  const uint32_t version = ReadAt<uint32_t>(bytes, 4);
  const uint64_t classes = ReadAt<uint32_t>(bytes, 8);
  const uint64_t entries = ReadAt<uint32_t>(bytes, 12);
  const uint64_t extra_bytes = ReadAt<uint32_t>(bytes, 16);
  const uint32_t unknown_class = ReadAt<uint32_t>(bytes, 20);
  const uint32_t kana_symbols = ReadAt<uint32_t>(bytes, 36);
  const uint64_t neighbours = ReadAt<uint32_t>(bytes, 40);
  // At most 65535 classes, so every class fits in 16 bits. Zero neighbour slots pass the
  // power-of-two test and mean that there is no table.
  if (version != kVersion || classes == 0 || classes > 65535 ||
      unknown_class >= classes || (neighbours & (neighbours - 1)) != 0 ||
      (kana_symbols != 0 && kana_symbols != kKanaPairSymbols)) {
    return std::nullopt;
  }
  const uint64_t matrix = classes * classes * 2;
  const uint64_t kana_pairs =
      static_cast<uint64_t>(kana_symbols) * kana_symbols * 2;
  const uint64_t table = entries * (8 + 2 + 2 + 4);
  // The sum must match exactly, so both a cut and a lengthened model are refused, and every
  // section is known to lie inside the bytes. Two classes, one word, no kana or neighbour table
  // and 14 bytes of extra text need 44 + 8 + 0 + 16 + 0 + 14 = 82 bytes.
  if (kHeaderSize + matrix + kana_pairs + table + neighbours * 8 +
          extra_bytes !=
      bytes.size()) {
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
  // Each section starts where the one before it ends. In the 82-byte example the matrix is at 44,
  // the keys at 52, lefts at 60, rights at 62, costs at 64 and the extra text at 68.
  model.matrix_offset_ = kHeaderSize;
  model.kana_pairs_offset_ = model.matrix_offset_ + static_cast<size_t>(matrix);
  model.kana_symbols_ = kana_symbols;
  model.keys_offset_ =
      model.kana_pairs_offset_ + static_cast<size_t>(kana_pairs);
  model.lefts_offset_ = model.keys_offset_ + model.entries_ * 8;
  model.rights_offset_ = model.lefts_offset_ + model.entries_ * 2;
  model.costs_offset_ = model.rights_offset_ + model.entries_ * 2;
  model.neighbours_offset_ = model.costs_offset_ + model.entries_ * 4;
  model.neighbour_slots_ = static_cast<size_t>(neighbours);
  model.extras_ =
      bytes.substr(model.neighbours_offset_ + model.neighbour_slots_ * 8);
  return model;
}

std::optional<LatticeModel> LatticeModel::Parse(std::string_view bytes) {
  std::string index = BuildExtrasIndex(bytes);
  // Empty means failure only: a model without extra lines still gets an index of 32 + 8 * 8 = 96
  // bytes.
  if (index.empty()) return std::nullopt;
  // Held through a shared pointer so that the string keeps its address, and index_ its target,
  // when ownership is handed to the model.
  auto owned = std::make_shared<const std::string>(std::move(index));
  std::optional<LatticeModel> model = View(bytes, *owned);
  if (model) model->owned_index_ = std::move(owned);
  return model;
}

// Returns an empty string when the model is refused. One pass over the lines writes a record for
// each and gathers the runs of equal readings; the slots are filled afterwards, once the number of
// runs gives the table size.
std::string LatticeModel::BuildExtrasIndex(std::string_view bytes) {
  const std::optional<LatticeModel> model = ViewModel(bytes);
  if (!model || !model->BodyConsistent()) return std::string();
  // Each reading's lines stand together (they are sorted): one slot each.
  struct Run {
    uint64_t hash;
    uint32_t first;
    uint32_t count;
  };
  std::vector<Run> runs;
  std::string records;
  const std::string_view extras = model->extras_;
  // Keeps word offsets, line numbers and the "plus one" of a slot within 32 bits.
  if (extras.size() >= UINT32_MAX) return std::string();
  std::string_view previous;
  uint32_t lines = 0;
  for (size_t at = 0; at < extras.size(); ++lines) {
    // Always found, since BodyConsistent has made sure that each line ends in a newline.
    const size_t end = extras.find('\n', at);
    ExtraLine line;
    if (!ParseExtraLine(extras.substr(at, end - at), model->classes_, &line) ||
        line.reading.size() > UINT16_MAX ||
        line.word.word.size() > UINT16_MAX) {
      return std::string();
    }
    if (lines == 0 || line.reading != previous) {
      runs.push_back(Run{ReadingHash(line.reading), lines, 0});
      previous = line.reading;
    }
    // The slot's count has 16 bits: a reading may have 65535 lines, and one more refuses the
    // model.
    if (++runs.back().count > UINT16_MAX) return std::string();
    const size_t record = records.size();
    records.resize(record + kRecordSize);
    // The word is a view into `extras`, so the pointer difference is its offset there.
    PutAt<uint32_t>(
        &records, record,
        static_cast<uint32_t>(line.word.word.data() - extras.data()));
    PutAt<uint16_t>(&records, record + 4,
                    static_cast<uint16_t>(line.word.word.size()));
    PutAt<uint16_t>(&records, record + 6,
                    static_cast<uint16_t>(line.reading.size()));
    PutAt<uint16_t>(&records, record + 8, line.word.classes.left);
    PutAt<uint16_t>(&records, record + 10, line.word.classes.right);
    PutAt<int32_t>(&records, record + 12, line.word.classes.cost);
    at = end + 1;
  }
  // Every lattice span probes the slots, so they are resident whole: at
  // most four fifths full, small, yet a reading that files no line (most
  // spans) still ends its probe within a cache line or two.
  size_t slots = 8;
  while (slots * 4 < runs.size() * 5) slots *= 2;
  // The zero fill marks every slot empty. For the size, 6 readings stay at 8 slots (32 >= 30),
  // while 7 need 16 (32 < 35).
  std::string index(kIndexHeaderSize + slots * kSlotSize, '\0');
  std::memcpy(index.data(), kIndexMagic.data(), 4);
  PutAt<uint32_t>(&index, 4, kIndexVersion);
  PutAt<uint64_t>(&index, 8, bytes.size());
  PutAt<uint64_t>(&index, 16, ModelHeaderHash(bytes));
  PutAt<uint32_t>(&index, 24, static_cast<uint32_t>(slots));
  PutAt<uint32_t>(&index, 28, lines);
  for (const Run& run : runs) {
    size_t i = static_cast<size_t>(run.hash) & (slots - 1);
    // Linear probing, which extra_words must repeat step for step. It ends because the table is
    // never full, and each reading comes up once, so there is no duplicate to look for.
    while (ReadAt<uint32_t>(index, kIndexHeaderSize + i * kSlotSize) != 0) {
      i = (i + 1) & (slots - 1);
    }
    const size_t at = kIndexHeaderSize + i * kSlotSize;
    // Plus one, so that a run starting at record 0 is not taken for an empty slot.
    PutAt<uint32_t>(&index, at, run.first + 1);
    PutAt<uint16_t>(&index, at + 4, static_cast<uint16_t>(run.count));
    PutAt<uint16_t>(&index, at + 6, SlotTag(run.hash));
  }
  return index + records;
}

// Reads the whole body, so its cost grows with the model; BuildExtrasIndex, and through it Parse,
// pays that, and View does not.
bool LatticeModel::BodyConsistent() const {
  uint64_t previous_key = 0;
  for (size_t i = 0; i < entries_; ++i) {
    const uint64_t key = ReadAt<uint64_t>(bytes_, keys_offset_ + i * 8);
    // Strictly rising keys are what the bisection in find needs; a repeated key would leave it to
    // chance which entry is met.
    if (i > 0 && key <= previous_key) return false;
    previous_key = key;
    if (ReadAt<uint16_t>(bytes_, lefts_offset_ + i * 2) >= classes_ ||
        ReadAt<uint16_t>(bytes_, rights_offset_ + i * 2) >= classes_) {
      return false;
    }
  }
  // Every key is found from its slot: no empty slot cuts its probe short.
  size_t full = 0;
  for (size_t i = 0; i < neighbour_slots_; ++i) {
    const uint64_t key = ReadAt<uint64_t>(bytes_, neighbours_offset_ + i * 8);
    // Zero marks an empty slot, so it cannot be stored as a key.
    if (key == 0) continue;
    ++full;
    // Walks the path a lookup would take: a key whose probe starts at slot 5 but which sits in
    // slot 7 needs slots 5 and 6 full.
    for (size_t j = lattice_neighbour_slot(key, neighbour_slots_); j != i;
         j = (j + 1) & (neighbour_slots_ - 1)) {
      if (ReadAt<uint64_t>(bytes_, neighbours_offset_ + j * 8) == 0) {
        return false;
      }
    }
  }
  // Of 32 slots, 16 may be full and 17 are refused. Zero slots pass.
  if (full * 2 > neighbour_slots_) return false;
  std::string_view rest = extras_;
  std::string_view previous_reading;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    // The last line needs its newline too; extra_word_count counts lines by them.
    if (newline == std::string_view::npos) return false;
    ExtraLine line;
    // Equal readings are allowed, since one reading may have several words; a smaller one would
    // split a run.
    if (!ParseExtraLine(rest.substr(0, newline), classes_, &line) ||
        line.reading < previous_reading) {
      return false;
    }
    previous_reading = line.reading;
    rest.remove_prefix(newline + 1);
  }
  return true;
}

ImageLatticeModel image_lattice_model(const LatticeModel& model,
                                      std::string_view extras_index) {
  ImageLatticeModel out;
  out.extras_index = extras_index;
  out.identity = model.identity();
  // Captures the model by reference, so the model must outlive the returned struct's callback.
  out.classes_of =
      [&model](std::string_view reading,
               std::string_view word) -> std::optional<ImageWordClasses> {
    const std::optional<WordClasses> found = model.find(reading, word);
    if (!found) return std::nullopt;
    return ImageWordClasses{found->left, found->right, found->cost};
  };
  return out;
}

// Depends on the header and the total size alone, so it is cheap to compute but does not follow
// changes inside the body.
uint64_t LatticeModel::identity() const {
  return ModelHeaderHash(bytes_) ^
         (static_cast<uint64_t>(bytes_.size()) * 0x9E3779B97F4A7C15ULL);
}

uint64_t lattice_text_hash(std::string_view text) { return Fnv1a(text); }

uint64_t lattice_neighbour_key(uint64_t earlier_hash, uint64_t later_hash) {
  // Multiplying one side makes the order count: a plain xor would give both orders one key, and a
  // word paired with itself zero, the mark of an empty slot.
  return (earlier_hash * 0x9E3779B97F4A7C15ULL) ^ later_hash;
}

size_t lattice_neighbour_slot(uint64_t key, size_t slots) {
  // The top bits of the key times an odd constant: the low bits of the
  // pair's hashes spread poorly.
  if (slots <= 1) return 0;
  // `slots` must be a power of two: 32 gives 5 bits and a shift of 59, so a result from 0 to 31.
  // One slot would mean a shift by 64, which is undefined, hence the early return.
  const int bits = std::countr_zero(slots);
  return static_cast<size_t>((key * 0xD6E8FEB86659FD93ULL) >> (64 - bits));
}

bool LatticeModel::written_neighbours(std::string_view earlier,
                                      std::string_view later) const {
  return written_neighbours(lattice_text_hash(earlier),
                            lattice_text_hash(later));
}

// The generator keys "begins a pair" and "ends a pair" as pairs with the
// empty text, whose hash is the offset basis.
bool LatticeModel::begins_written_neighbours(uint64_t hash) const {
  return written_neighbours(hash, kFnvOffsetBasis);
}

bool LatticeModel::ends_written_neighbours(uint64_t hash) const {
  return written_neighbours(kFnvOffsetBasis, hash);
}

bool LatticeModel::written_neighbours(uint64_t earlier_hash,
                                      uint64_t later_hash) const {
  // Without a table the mask below would wrap round to all ones.
  if (neighbour_slots_ == 0) return false;
  const uint64_t key = lattice_neighbour_key(earlier_hash, later_hash);
  const size_t mask = neighbour_slots_ - 1;
  // At most half the slots are full, so a probe ends at an empty one; the
  // bound only guards a damaged table.
  size_t i = lattice_neighbour_slot(key, neighbour_slots_);
  for (size_t probes = 0; probes < neighbour_slots_; ++probes) {
    const uint64_t at = ReadAt<uint64_t>(bytes_, neighbours_offset_ + i * 8);
    if (at == key) return true;
    // An empty slot proves the pair absent, because BodyConsistent allows no gap between a key's
    // first slot and its place.
    if (at == 0) return false;
    i = (i + 1) & mask;
  }
  return false;
}

size_t LatticeModel::extra_word_count() const {
  // Scans the whole extra text on every call.
  return static_cast<size_t>(std::count(extras_.begin(), extras_.end(), '\n'));
}

int32_t LatticeModel::unknown_cost(size_t chars, bool foreign) const {
  // Summed in 64 bits with the length capped at 1024, so nothing overflows. With base 100, 20 per
  // character and discount 30, a foreign word of 3 characters costs 100 + 60 - 30 = 130.
  const int64_t cost = static_cast<int64_t>(unknown_base_cost_) +
                       static_cast<int64_t>(unknown_char_cost_) *
                           static_cast<int64_t>(std::min<size_t>(chars, 1024)) -
                       (foreign ? unknown_foreign_discount_ : 0);
  // Half the 32-bit range, so that two such costs can be added without overflow.
  return static_cast<int32_t>(
      std::clamp<int64_t>(cost, INT32_MIN / 2, INT32_MAX / 2));
}

// U+3041 to U+3096 map to 0 to 85, and the last two symbols are the long vowel mark and the edge.
// The return value kKanaPairSymbols means "not in the table", as for kanji or katakana.
size_t LatticeModel::kana_symbol(char32_t c) {
  if (c == kKanaEdge) return kKanaPairSymbols - 1;
  if (c >= 0x3041 && c <= 0x3096) return static_cast<size_t>(c - 0x3041);
  if (c == 0x30FC) return kKanaPairSymbols - 2;  // ー
  return kKanaPairSymbols;
}

int32_t LatticeModel::kana_pair_score(char32_t earlier, char32_t later) const {
  if (kana_symbols_ == 0) return 0;
  const size_t a = kana_symbol(earlier);
  const size_t b = kana_symbol(later);
  if (a >= kKanaPairSymbols || b >= kKanaPairSymbols) return 0;
  // The row is the earlier symbol and the column the later; cells are signed 16-bit numbers, so a
  // score may be negative.
  return ReadAt<int16_t>(bytes_,
                         kana_pairs_offset_ + (a * kKanaPairSymbols + b) * 2);
}

int32_t LatticeModel::connection(uint16_t right_class,
                                 uint16_t left_class) const {
  // Keeps the read inside the matrix, whatever classes a caller or an index record supplies. With
  // 2 classes, right 1 and left 0 read cell 1 * 2 + 0 = 2, at byte 4 of the matrix.
  if (right_class >= classes_ || left_class >= classes_) return 0;
  return ReadAt<int16_t>(
      bytes_,
      matrix_offset_ +
          (static_cast<size_t>(right_class) * classes_ + left_class) * 2);
}

// Bisects the key column over the half-open range from low to high and reads the class and cost
// columns only on a hit. The 64-bit key stands for the texts, which the table does not hold.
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

// Appends to `out` without clearing it, in file order. The words are views into the model's bytes.
void LatticeModel::extra_words(std::string_view reading,
                               std::vector<ModelWord>* out) const {
  if (index_.empty()) return;
  const uint64_t hash = ReadingHash(reading);
  const uint16_t tag = SlotTag(hash);
  size_t i = static_cast<size_t>(hash) & slot_mask_;
  for (size_t probes = 0; probes <= slot_mask_; ++probes) {
    const size_t slot = kIndexHeaderSize + i * kSlotSize;
    // Stepped before the tests, so that every `continue` below moves on to the next slot.
    i = (i + 1) & slot_mask_;
    const uint32_t first_plus_one = ReadAt<uint32_t>(index_, slot);
    if (first_plus_one == 0) return;
    if (ReadAt<uint16_t>(index_, slot + 6) != tag) continue;
    const size_t first = first_plus_one - 1;
    const size_t count = ReadAt<uint16_t>(index_, slot + 4);
    // Written as a subtraction so that the sum cannot overflow; View did not look at the slot's
    // numbers.
    if (first >= record_count_ || count > record_count_ - first) continue;
    bool matched = false;
    for (size_t k = first; k < first + count; ++k) {
      const size_t record = records_offset_ + k * kRecordSize;
      const size_t word_at = ReadAt<uint32_t>(index_, record);
      const size_t word_size = ReadAt<uint16_t>(index_, record + 4);
      const size_t reading_size = ReadAt<uint16_t>(index_, record + 6);
      // The line must begin with `reading` and a TAB, and hold the word.
      if (word_at < reading_size + 1 || word_at > extras_.size() ||
          word_size > extras_.size() - word_at ||
          extras_.compare(word_at - reading_size - 1, reading_size, reading) !=
              0 ||
          reading_size != reading.size() || extras_[word_at - 1] != '\t' ||
          (word_at > reading_size + 1 &&
           extras_[word_at - reading_size - 2] != '\n')) {
        // A mismatch on the first record means another reading with the same tag, so probing goes
        // on. After a match, one bad line is skipped and the rest of the run is still read.
        if (!matched) break;  // another reading's slot
        continue;
      }
      matched = true;
      // Classes and cost come from the record, so a lookup parses no numbers from the text.
      out->push_back(
          ModelWord{extras_.substr(word_at, word_size),
                    WordClasses{ReadAt<uint16_t>(index_, record + 8),
                                ReadAt<uint16_t>(index_, record + 10),
                                ReadAt<int32_t>(index_, record + 12)}});
    }
    // A reading has one slot, so the search ends once that slot has given a word.
    if (matched) return;
  }
}

}  // namespace TavioIME
