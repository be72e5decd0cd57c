#include "service/dictionary/system_dictionary_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "service/dictionary/string_table.h"

namespace TavioIME {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'V', 'I', 'O', 'D', 'I', 'C'};
// Per reading map: readings, list offsets, hash slots, flags.
constexpr size_t kMapSections = 4;
// Per merged index: records, words, 4 posting maps x (keys, offsets,
// positions), the form of the pair postings.
constexpr size_t kIndexSections = 15;
constexpr size_t kPairFormSection = 14;  // within an index's sections
// Bits that a pair posting's filter needs at least to be worth storing.
constexpr unsigned kMinPairFilterBits = 8;
constexpr size_t kIndexCount = 3;
constexpr size_t kArenaSection = 0;
constexpr size_t kPoolSection = 1;  // the entries of maps and records
constexpr size_t kFirstMapSection = 2;
constexpr size_t kFirstIndexSection =
    kFirstMapSection + kSystemSourceCount * kMapSections;
constexpr size_t kCatalogueSection =
    kFirstIndexSection + kIndexCount * kIndexSections;
// The lattice model's index of its own words, kept here as opaque bytes.
constexpr size_t kLatticeIndexSection = kCatalogueSection + 1;
// The model's identity (8 bytes), then the class pairs.
constexpr size_t kClassPairsSection = kLatticeIndexSection + 1;
constexpr size_t kSectionCount = kClassPairsSection + 1;
// The sources whose entries carry the lattice classes: those the lattice
// reads (1-3).
constexpr size_t kClassedSources = 3;

// A fixed text whose hash_text value the image records: the reading maps'
// slots were placed with the builder's hash, which must be this one's.
constexpr std::string_view kHashProbe = "かんじ漢字 TavioIME 0123456789";

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t section_count;
  uint64_t image_size;
  uint64_t hash_probe;
  uint64_t body_checksum;
  uint64_t header_checksum;
};
static_assert(sizeof(Header) == 48);

struct Section {
  uint64_t offset;
  uint64_t size;
};
static_assert(sizeof(Section) == 16);

constexpr size_t kTableEnd = sizeof(Header) + kSectionCount * sizeof(Section);

uint64_t fnv1a(const char* data, size_t size,
               uint64_t hash = 0xCBF29CE484222325ull) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

uint64_t header_checksum(const char* image) {
  Header header;
  std::memcpy(&header, image, sizeof(header));
  header.header_checksum = 0;
  uint64_t hash = fnv1a(reinterpret_cast<const char*>(&header), sizeof(header));
  return fnv1a(image + sizeof(Header), kTableEnd - sizeof(Header), hash);
}

// The indexes in image order.
const MergedIndex& index_at(const SystemDictionary& d, size_t k) {
  return k == 0 ? d.general : (k == 1 ? d.proper_noun : d.translation);
}
MergedIndex& index_at(SystemDictionary& d, size_t k) {
  return k == 0 ? d.general : (k == 1 ? d.proper_noun : d.translation);
}

class Writer {
 public:
  Writer() : sections_(kSectionCount) {}

  // A copy of `t` at the arena's end, shared with nothing.
  FlatText copy_text(std::string_view t) {
    const FlatText at{static_cast<uint32_t>(arena_.size()),
                      static_cast<uint32_t>(t.size())};
    arena_.append(t);
    return at;
  }
  FlatText text(std::string_view t) {
    if (t.empty()) return {};
    auto [it, added] =
        offsets_.try_emplace(t, static_cast<uint32_t>(arena_.size()));
    if (added) arena_.append(t);
    return FlatText{it->second, static_cast<uint32_t>(t.size())};
  }
  // Appends one reading map's list to the pool, with the lattice classes
  // of its words under `reading` when `classes_of` is set; returns its
  // start.
  uint32_t add_run(std::string_view reading, EntryRange entries,
                   const ImageLatticeModel* classes_of) {
    const uint32_t start = static_cast<uint32_t>(pool_.size());
    for (const EntryView e : entries) {
      FlatEntry flat = entry(e);
      if (classes_of != nullptr)
        set_classes(reading, e.word, *classes_of, &flat);
      pool_.push_back(flat);
    }
    remember_run(start, entries.size());
    return start;
  }
  // The start of a run equal to `entries` in the pool, appending it when
  // there is none: an index record usually holds exactly the list of the
  // one source that files its reading, and then shares it.
  uint32_t share_run(EntryRange entries) {
    std::vector<FlatEntry> run;
    for (const EntryView e : entries) run.push_back(entry(e));
    const std::string key = run_key(run.data(), run.size());
    if (auto it = runs_.find(key); it != runs_.end()) return it->second;
    const uint32_t start = static_cast<uint32_t>(pool_.size());
    pool_.insert(pool_.end(), run.begin(), run.end());
    runs_.emplace(key, start);
    return start;
  }
  FlatEntry entry(const EntryView& e, uint8_t extra = 0,
                  bool own_copy = false) {
    if (e.word.size() > UINT16_MAX) too_big_ = true;
    const FlatText word = own_copy ? copy_text(e.word) : text(e.word);
    FlatEntry flat;
    flat.word_offset = word.offset;
    flat.score = e.score;
    flat.word_size = static_cast<uint16_t>(word.size);
    flat.kind_and_category = FlatEntry::pack_kind(
        static_cast<uint8_t>(e.match_kind), static_cast<uint8_t>(e.category));
    flat.extra = extra;
    return flat;
  }
  // The model's classes of `word` under `reading` into `flat`: a pair of
  // the table and the cost, or "not listed"; none when the cost does not
  // fit 18 bits or the table is full (then the lattice asks the model).
  void set_classes(std::string_view reading, std::string_view word,
                   const ImageLatticeModel& model, FlatEntry* flat) {
    const std::optional<ImageWordClasses> c = model.classes_of(reading, word);
    if (!c) {
      flat->class_pair = kUnmodelledClassPair;
      return;
    }
    if (c->cost < kMinClassCost || c->cost > kMaxClassCost) return;
    const uint32_t pair = static_cast<uint32_t>(c->left) |
                          (static_cast<uint32_t>(c->right) << 16);
    auto [it, added] = pair_ids_.try_emplace(pair, class_pairs_.size());
    if (added) {
      if (class_pairs_.size() >= kMaxClassPairs) {
        pair_ids_.erase(it);
        return;
      }
      class_pairs_.push_back(pair);
    }
    (void)flat->set_classes(static_cast<uint32_t>(it->second), c->cost);
  }
  [[nodiscard]] std::span<const uint32_t> class_pairs() const {
    return class_pairs_;
  }
  // A text or list too long for the layout was met.
  [[nodiscard]] bool too_big() const { return too_big_; }
  void set_too_big() { too_big_ = true; }
  template <typename T>
  void put(size_t section, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    sections_[section].append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  template <typename T>
  void put_all(size_t section, std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    sections_[section].append(reinterpret_cast<const char*>(values.data()),
                              values.size_bytes());
  }

  std::string finish() {
    sections_[kArenaSection] = std::move(arena_);
    put_all(kPoolSection, std::span<const FlatEntry>(pool_));
    std::string image(kTableEnd, '\0');
    std::vector<Section> table(kSectionCount);
    for (size_t i = 0; i < kSectionCount; ++i) {
      image.resize((image.size() + 7) & ~size_t{7}, '\0');
      table[i] = Section{image.size(), sections_[i].size()};
      image.append(sections_[i]);
    }
    image.resize((image.size() + 7) & ~size_t{7}, '\0');
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof(kMagic));
    header.version = kDictionaryImageVersion;
    header.section_count = static_cast<uint32_t>(kSectionCount);
    header.image_size = image.size();
    header.hash_probe = hash_text(kHashProbe);
    header.body_checksum =
        fnv1a(image.data() + kTableEnd, image.size() - kTableEnd);
    std::memcpy(image.data(), &header, sizeof(header));
    std::memcpy(image.data() + sizeof(Header), table.data(),
                table.size() * sizeof(Section));
    header.header_checksum = header_checksum(image.data());
    std::memcpy(image.data(), &header, sizeof(header));
    return image;
  }

 private:
  void remember_run(uint32_t start, size_t count) {
    runs_.try_emplace(run_key(pool_.data() + start, count), start);
  }
  // What an index record's run must equal to share a run: the entries
  // without their lattice classes, which the index never reads.
  static std::string run_key(const FlatEntry* run, size_t count) {
    std::string key(reinterpret_cast<const char*>(run),
                    count * sizeof(FlatEntry));
    for (size_t i = 0; i < count; ++i) {
      FlatEntry bare = run[i];
      bare.class_pair = kNoClassPair;
      bare.class_cost = 0;
      std::memcpy(key.data() + i * sizeof(FlatEntry), &bare, sizeof(bare));
    }
    return key;
  }

  std::string arena_;
  std::unordered_map<std::string_view, uint32_t> offsets_;
  std::vector<FlatEntry> pool_;
  std::unordered_map<std::string, uint32_t> runs_;
  std::vector<std::string> sections_;
  std::vector<uint32_t> class_pairs_;
  std::unordered_map<uint32_t, size_t> pair_ids_;
  bool too_big_ = false;
};

void write_map(const ReadingMap& map, size_t first,
               const ImageLatticeModel* classes_of, Writer* w) {
  StringIdTable ids;
  ids.reserve(map.size());
  // The map's lists stand one after another in the pool, so one offset
  // array delimits them.
  bool first_list = true;
  for (size_t i = 0; i < map.size(); ++i) {
    w->put(first, w->text(map.reading(i)));
    const uint32_t start =
        w->add_run(map.reading(i), map.entries(i), classes_of);
    if (first_list) {
      w->put(first + 1, start);
      first_list = false;
    }
    w->put(first + 1, start + static_cast<uint32_t>(map.entries(i).size()));
    ids.insert_new(hash_text(map.reading(i)), static_cast<uint32_t>(i));
  }
  const unsigned id_bits = StringIdTable::compact_id_bits(map.size());
  for (const StringIdTable::Slot& slot : ids.slots()) {
    w->put(first + 2, StringIdTable::compact_slot(slot, id_bits));
  }
  w->put(first + 3, static_cast<uint32_t>(map.readings_sorted() ? 1 : 0));
  w->put(first + 3, static_cast<uint32_t>(id_bits));
}

// The map's arrays, its positions translated through `new_position` when
// given.
template <typename Key>
void write_postings(const PostingMap<Key>& map, size_t first, Writer* w,
                    const std::vector<uint32_t>* new_position) {
  w->put_all(first, map.keys());
  w->put_all(first + 1, map.offsets());
  for (const uint32_t p : map.positions()) {
    w->put(first + 2, new_position ? (*new_position)[p] : p);
  }
}

// The records of `index` in posting order: best score descending, then
// reading ascending (records are in reading order, so a stable sort by
// score gives it).
std::vector<uint32_t> rank_order(const MergedIndex& index) {
  std::vector<uint32_t> order(index.record_count());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return index.record_best_score(a) > index.record_best_score(b);
  });
  return order;
}

// The image stores an index's records in posting order, not reading
// order: every posting list then ascends, and the best-scored records that
// every search visits first lie together at the front of the array instead
// of on pages all over it. Searches only follow positions, so they answer
// the same.
void write_index(const MergedIndex& index, size_t first, Writer* w) {
  const std::vector<uint32_t> order = rank_order(index);
  std::vector<uint32_t> rank(order.size());
  for (uint32_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  for (const uint32_t i : order) {
    const EntryRange entries = index.record_entries(i);
    const FlatText reading = w->text(index.record_reading(i));
    if (reading.size > UINT16_MAX || entries.size() > UINT16_MAX) {
      w->set_too_big();
    }
    w->put(first, FlatRecord{reading.offset, w->share_run(entries),
                             static_cast<uint16_t>(reading.size),
                             static_cast<uint16_t>(entries.size())});
  }
  for (size_t j = 0; j < index.word_count(); ++j) {
    w->put(first + 1, w->entry(index.word(j)));
  }
  write_postings(index.words_by_char, first + 2, w, nullptr);
  write_postings(index.by_first_char, first + 5, w, &rank);
  write_postings(index.by_char, first + 8, w, &rank);
  // The pair postings carry their record's filter above the position when
  // the positions leave room for one.
  const unsigned position_bits = static_cast<unsigned>(
      std::bit_width(index.record_count() > 0 ? index.record_count() - 1 : 0u));
  const bool filtered = index.record_count() > 0 &&
                        std::max(position_bits, 1u) <= 32 - kMinPairFilterBits;
  if (!filtered) {
    write_postings(index.by_bigram, first + 11, w, &rank);
    w->put(first + kPairFormSection, uint32_t{0});
    return;
  }
  const unsigned bits = std::max(position_bits, 1u);
  const std::span<const uint64_t> keys = index.by_bigram.keys();
  const std::span<const uint32_t> offsets = index.by_bigram.offsets();
  const std::span<const uint32_t> positions = index.by_bigram.positions();
  w->put_all(first + 11, keys);
  w->put_all(first + 12, offsets);
  for (size_t k = 0; k < keys.size(); ++k) {
    const char32_t a = bigram_first(keys[k]);
    const char32_t b = bigram_second(keys[k]);
    for (uint32_t i = offsets[k]; i < offsets[k + 1]; ++i) {
      const uint32_t p = positions[i];
      w->put(first + 13,
             rank[p] | (pair_filter(index.record_reading(p), a, b, 32 - bits)
                        << bits));
    }
  }
  w->put(first + kPairFormSection, static_cast<uint32_t>(bits));
}

class Reader {
 public:
  Reader(std::span<const char> image, const Section* table)
      : image_(image), table_(table) {}

  template <typename T>
  bool get(size_t section, std::span<const T>* out) const {
    const Section& s = table_[section];
    if (s.size % sizeof(T) != 0) return false;
    *out =
        std::span<const T>(reinterpret_cast<const T*>(image_.data() + s.offset),
                           static_cast<size_t>(s.size / sizeof(T)));
    return true;
  }
  const char* at(size_t section) const {
    return image_.data() + table_[section].offset;
  }

 private:
  std::span<const char> image_;
  const Section* table_;
};

// An offsets array for `count` runs: count + 1 values, or none at all.
bool offsets_fit(size_t offsets, size_t count) {
  return offsets == count + 1 || (count == 0 && offsets == 0);
}

template <typename Key>
bool read_postings(const Reader& r, size_t first, PostingMap<Key>* out) {
  std::span<const Key> keys;
  std::span<const uint32_t> offsets, positions;
  if (!r.get(first, &keys) || !r.get(first + 1, &offsets) ||
      !r.get(first + 2, &positions) ||
      !offsets_fit(offsets.size(), keys.size())) {
    return false;
  }
  *out = PostingMap<Key>::view(keys, offsets, positions);
  return true;
}

}  // namespace

std::string write_dictionary_image(
    const SystemDictionary& dictionary,
    std::span<const ImageCatalogueEntry> catalogue,
    const ImageLatticeModel& lattice_model) {
  Writer w;
  // The texts that searches walk come first and in walking order: the
  // indexes' readings in posting order, then their words in word order, so
  // that a walk reads neighbouring bytes rather than one page per step.
  for (size_t k = 0; k < kIndexCount; ++k) {
    const MergedIndex& index = index_at(dictionary, k);
    for (const uint32_t i : rank_order(index)) {
      (void)w.text(index.record_reading(i));
    }
  }
  for (size_t k = 0; k < kIndexCount; ++k) {
    const MergedIndex& index = index_at(dictionary, k);
    for (size_t j = 0; j < index.word_count(); ++j) {
      (void)w.text(index.word(j).word);
    }
  }
  for (size_t m = 0; m < kSystemSourceCount; ++m) {
    const bool classed =
        m < kClassedSources && static_cast<bool>(lattice_model.classes_of);
    write_map(dictionary.sources[m], kFirstMapSection + m * kMapSections,
              classed ? &lattice_model : nullptr, &w);
  }
  for (size_t k = 0; k < kIndexCount; ++k) {
    write_index(index_at(dictionary, k),
                kFirstIndexSection + k * kIndexSections, &w);
  }
  for (const ImageCatalogueEntry& e : catalogue) {
    // The catalogue's words get copies of their own, in catalogue order: a
    // palette walks the whole catalogue, which then reads a few
    // neighbouring pages instead of words from all over the arena.
    w.put(kCatalogueSection,
          w.entry(EntryView{e.word, e.score, e.match_kind, e.category},
                  e.symbol_class, true));
  }
  w.put_all(kLatticeIndexSection,
            std::span<const char>(lattice_model.extras_index.data(),
                                  lattice_model.extras_index.size()));
  w.put(kClassPairsSection, lattice_model.identity);
  w.put_all(kClassPairsSection, w.class_pairs());
  if (w.too_big()) return std::string();
  return w.finish();
}

std::string_view image_error_text(ImageError error) {
  switch (error) {
    case ImageError::None:
      return "no error";
    case ImageError::TooSmall:
      return "dictionary image too small";
    case ImageError::Misaligned:
      return "dictionary image not 8-byte aligned";
    case ImageError::BadMagic:
      return "not a dictionary image";
    case ImageError::BadVersion:
      return "dictionary image of another version";
    case ImageError::BadSize:
      return "dictionary image size does not match its header";
    case ImageError::BadHeaderChecksum:
      return "dictionary image header damaged";
    case ImageError::HashMismatch:
      return "dictionary image built with another text hash";
    case ImageError::BadSection:
      return "dictionary image section out of place";
  }
  return "unknown dictionary image error";
}

ImageError open_dictionary_image(std::span<const char> image,
                                 SystemDictionary* out) {
  if (image.size() < kTableEnd) return ImageError::TooSmall;
  if (reinterpret_cast<uintptr_t>(image.data()) % 8 != 0) {
    return ImageError::Misaligned;
  }
  Header header;
  std::memcpy(&header, image.data(), sizeof(header));
  if (std::memcmp(header.magic, kMagic, sizeof(kMagic)) != 0) {
    return ImageError::BadMagic;
  }
  if (header.version != kDictionaryImageVersion ||
      header.section_count != kSectionCount) {
    return ImageError::BadVersion;
  }
  if (header.image_size != image.size()) return ImageError::BadSize;
  if (header.header_checksum != header_checksum(image.data())) {
    return ImageError::BadHeaderChecksum;
  }
  if (header.hash_probe != hash_text(kHashProbe)) {
    return ImageError::HashMismatch;
  }
  const auto* table =
      reinterpret_cast<const Section*>(image.data() + sizeof(Header));
  for (size_t i = 0; i < kSectionCount; ++i) {
    const Section& s = table[i];
    if (s.offset % 8 != 0 || s.offset < kTableEnd || s.offset > image.size() ||
        s.size > image.size() - s.offset) {
      return ImageError::BadSection;
    }
  }

  Reader r(image, table);
  SystemDictionary d;
  const char* text = r.at(kArenaSection);
  std::span<const FlatEntry> pool;
  if (!r.get(kPoolSection, &pool)) return ImageError::BadSection;
  for (size_t m = 0; m < kSystemSourceCount; ++m) {
    const size_t first = kFirstMapSection + m * kMapSections;
    FlatReadingMap flat;
    flat.entries = pool;
    std::span<const uint32_t> flags;
    if (!r.get(first, &flat.readings) || !r.get(first + 1, &flat.offsets) ||
        !r.get(first + 2, &flat.slots) || !r.get(first + 3, &flags) ||
        flags.size() != 2 || flags[1] == 0 || flags[1] > 31 ||
        (size_t{1} << flags[1]) <= flat.readings.size() ||
        !offsets_fit(flat.offsets.size(), flat.readings.size()) ||
        (flat.slots.size() & (flat.slots.size() - 1)) != 0 ||
        flat.slots.size() < flat.readings.size() ||
        (!flat.offsets.empty() && (flat.offsets.front() > flat.offsets.back() ||
                                   flat.offsets.back() > pool.size()))) {
      return ImageError::BadSection;
    }
    flat.text = text;
    flat.readings_sorted = flags[0] != 0;
    flat.id_bits = flags[1];
    d.sources[m] = ReadingMap::view(flat);
  }
  for (size_t k = 0; k < kIndexCount; ++k) {
    const size_t first = kFirstIndexSection + k * kIndexSections;
    FlatMergedIndex flat;
    flat.entries = pool;
    PostingMap<char32_t> words_by_char, by_first_char, by_char;
    PostingMap<uint64_t> by_bigram;
    std::span<const uint32_t> pair_form;
    if (!r.get(first, &flat.records) || !r.get(first + 1, &flat.words) ||
        !read_postings(r, first + 2, &words_by_char) ||
        !read_postings(r, first + 5, &by_first_char) ||
        !read_postings(r, first + 8, &by_char) ||
        !read_postings(r, first + 11, &by_bigram) ||
        !r.get(first + kPairFormSection, &pair_form) || pair_form.size() != 1 ||
        pair_form[0] > 32 - kMinPairFilterBits ||
        (pair_form[0] != 0 && (flat.records.size() - 1) >> pair_form[0] != 0)) {
      return ImageError::BadSection;
    }
    flat.pair_position_bits = pair_form[0];
    flat.text = text;
    index_at(d, k) = MergedIndex::view(
        flat, std::move(words_by_char), std::move(by_first_char),
        std::move(by_char), std::move(by_bigram));
  }
  if (!r.get(kCatalogueSection, &d.catalogue.entries)) {
    return ImageError::BadSection;
  }
  d.catalogue.text = text;
  d.has_catalogue = true;
  d.lattice_index = std::string_view(r.at(kLatticeIndexSection),
                                     table[kLatticeIndexSection].size);
  const Section& pairs = table[kClassPairsSection];
  if (pairs.size < 8 || pairs.size % 4 != 0) return ImageError::BadSection;
  std::memcpy(&d.word_classes.model_identity, r.at(kClassPairsSection), 8);
  d.word_classes.pairs = std::span<const uint32_t>(
      reinterpret_cast<const uint32_t*>(r.at(kClassPairsSection) + 8),
      static_cast<size_t>((pairs.size - 8) / 4));
  *out = std::move(d);
  return ImageError::None;
}

std::vector<std::span<const char>> sparse_image_sections(
    std::span<const char> image) {
  // Chosen by measuring resident memory over the everyday inputs against
  // the system calls a section's stretches cost at start: the pool (192
  // calls for 0.4-0.7 MiB) and the hash slots (read nearly everywhere
  // anyway) are left whole.
  std::vector<size_t> chosen;
  for (size_t m = 0; m < kSystemSourceCount; ++m) {
    chosen.push_back(kFirstMapSection + m * kMapSections);      // readings
    chosen.push_back(kFirstMapSection + m * kMapSections + 1);  // offsets
  }
  // The pair postings that every search of two or more characters walks
  // (the translations' are searched only for a q-input); not the records,
  // which the walks touch nearly everywhere.
  for (size_t k = 0; k < 2; ++k) {
    chosen.push_back(kFirstIndexSection + k * kIndexSections + 13);
  }
  chosen.push_back(kLatticeIndexSection);
  std::vector<std::span<const char>> out;
  if (image.size() < kTableEnd) return out;
  const auto* table =
      reinterpret_cast<const Section*>(image.data() + sizeof(Header));
  for (const size_t i : chosen) {
    const Section& s = table[i];
    if (s.offset <= image.size() && s.size <= image.size() - s.offset) {
      out.push_back(image.subspan(static_cast<size_t>(s.offset),
                                  static_cast<size_t>(s.size)));
    }
  }
  return out;
}

bool dictionary_image_body_intact(std::span<const char> image) {
  if (image.size() < kTableEnd) return false;
  Header header;
  std::memcpy(&header, image.data(), sizeof(header));
  return header.body_checksum ==
         fnv1a(image.data() + kTableEnd, image.size() - kTableEnd);
}

}  // namespace TavioIME
