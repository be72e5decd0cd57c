#ifndef TAVIOIME_SERVICE_DICTIONARY_DICTIONARY_TEXT_H_
#define TAVIOIME_SERVICE_DICTIONARY_DICTIONARY_TEXT_H_

// Dictionary entries, the reading map and the parser of the dictionary text
// format: UTF-8 lines "reading<TAB>word<TAB>score[<TAB>kind]".
//
// All text is UTF-8 and all lengths are bytes. A ReadingMap is immutable once
// built and may be read from any number of threads at once. It owns (shares)
// the storage of every text its views point to, so views taken from a map or
// from an index built over it stay valid while any copy of that map or index
// lives; the exceptions are parse_static_dictionary_text, whose texts the
// caller guarantees to outlive everything (compiled-in data), and
// ReadingMap::view, a map over the arrays of a prebuilt image that lives as
// long as the process. Entries are handed out as EntryView values (an
// EntryRange), so that both kinds of map serve them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/string_table.h"

namespace TavioIME {

// How a search hit matched its query. Stored entries are always Exact.
enum class MatchKind : uint8_t {
  Exact = 0,      // stored entry; in a word search, the word equals the query
  Prefix = 1,     // the reading (or word) begins with the query and is longer
  Contains = 2,   // the reading (or word) holds the query after its start
  Segmented = 3,  // made by the conversion engine from segments
  Literal = 4,    // made by the conversion engine from the input itself
};

enum class EntryCategory : uint8_t {
  General = 0,
  PersonName = 1,
  PlaceName = 2,
  StationName = 3,
  Translation = 4,
  UserWord = 5,
  CompoundWord = 6,  // never stored; the engine's compounds
  EmojiKaomoji = 7,
};

// One candidate word for one reading, as handed to the conversion engine.
struct DictionaryEntry {
  std::string word;
  uint32_t score = 0;  // higher is better
  MatchKind match_kind = MatchKind::Exact;
  EntryCategory category = EntryCategory::General;

  friend bool operator==(const DictionaryEntry&,
                         const DictionaryEntry&) = default;
};

// The stored form of a DictionaryEntry inside maps and indexes: the word is a
// view into storage that the owning map or index keeps alive.
struct EntryView {
  std::string_view word;
  uint32_t score = 0;
  MatchKind match_kind = MatchKind::Exact;
  EntryCategory category = EntryCategory::General;

  [[nodiscard]] DictionaryEntry to_entry() const {
    return DictionaryEntry{std::string(word), score, match_kind, category};
  }
  friend bool operator==(const EntryView&, const EntryView&) = default;
};

// The entries of one reading (or one index record): views into a built
// table, or flat entries of a prebuilt image decoded on access. Cheap to
// copy; valid as long as the table it came from. Iterating yields
// EntryView values.
class EntryRange {
 public:
  EntryRange() = default;
  EntryRange(std::span<const EntryView> views)  // NOLINT: a span is a range
      : views_(views.data()), size_(views.size()) {}
  // `size` flat entries whose words are in the arena at `text`.
  EntryRange(const FlatEntry* flat, size_t size, const char* text)
      : flat_(flat), text_(text), size_(size) {}

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] EntryView operator[](size_t i) const {
    if (flat_ == nullptr) return views_[i];
    const FlatEntry& f = flat_[i];
    return EntryView{std::string_view(text_ + f.word_offset, f.word_size),
                     f.score, static_cast<MatchKind>(f.match_kind()),
                     static_cast<EntryCategory>(f.category())};
  }
  // The stored form of entry i of a prebuilt image (null for a built table),
  // for what it carries beyond an EntryView.
  [[nodiscard]] const FlatEntry* flat_entry(size_t i) const {
    return flat_ == nullptr ? nullptr : flat_ + i;
  }
  [[nodiscard]] EntryView front() const { return (*this)[0]; }
  [[nodiscard]] EntryView back() const { return (*this)[size_ - 1]; }
  // The first `count` entries (all when there are fewer).
  [[nodiscard]] EntryRange first(size_t count) const {
    EntryRange r = *this;
    r.size_ = std::min(size_, count);
    return r;
  }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = EntryView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = EntryView;
    Iterator() = default;
    Iterator(const EntryRange* range, size_t i) : range_(range), i_(i) {}
    EntryView operator*() const { return (*range_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.i_ == b.i_;
    }

   private:
    const EntryRange* range_ = nullptr;
    size_t i_ = 0;
  };
  [[nodiscard]] Iterator begin() const { return Iterator(this, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(this, size_); }

 private:
  const EntryView* views_ = nullptr;
  const FlatEntry* flat_ = nullptr;  // set: flat entries
  const char* text_ = nullptr;
  size_t size_ = 0;
};

// A reading map of a prebuilt image: arrays that outlive every map over
// them (the image is part of the executable).
struct FlatReadingMap {
  std::span<const FlatText> readings;  // in id order
  // readings.size() + 1 ascending positions in `entries`, which may hold
  // other tables' entries before and after this map's.
  std::span<const uint32_t> offsets;
  std::span<const FlatEntry> entries;
  // reading -> id, StringIdTable's compact slots with `id_bits`.
  std::span<const uint32_t> slots;
  unsigned id_bits = 0;
  const char* text = nullptr;  // the arena of all texts
  bool readings_sorted = true;
};

// Append-only storage for texts; views into it stay valid for its lifetime
// (the chunks never move).
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Copies `text` and returns a view of the copy.
  std::string_view keep(std::string_view text);
  // Reserves room for `bytes` more bytes in one piece (an optimisation only).
  void reserve(size_t bytes);
  [[nodiscard]] size_t bytes_used() const { return used_total_; }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunk_size_ = 0;
  size_t chunk_used_ = 0;
  size_t used_total_ = 0;
};

// Hash map from a normalised reading to its entries. Every list keeps all its
// entries (duplicates included) in descending score; entries of equal score
// stay in the order they were added. Readings are numbered 0..size()-1 in the
// order they were first added.
//
// A ReadingMap is a handle to immutable shared data: copies are cheap and
// share it, and indexes built over a map keep it alive (see owner()).
class ReadingMap {
 public:
  ReadingMap();
  // A map over the arrays of a prebuilt image (not copied).
  static ReadingMap view(const FlatReadingMap& flat);

  [[nodiscard]] size_t size() const {
    return flat_ ? flat_view_.readings.size() : data_->readings.size();
  }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] size_t entry_count() const {
    if (!flat_) return data_->entries.size();
    const auto& offsets = flat_view_.offsets;
    return offsets.empty() ? 0 : offsets.back() - offsets.front();
  }

  [[nodiscard]] std::string_view reading(size_t i) const {
    if (!flat_) return data_->readings[i];
    const FlatText& t = flat_view_.readings[i];
    return {flat_view_.text + t.offset, t.size};
  }
  [[nodiscard]] EntryRange entries(size_t i) const {
    if (!flat_) return built_entries(i);
    const auto& offsets = flat_view_.offsets;
    return EntryRange(flat_view_.entries.data() + offsets[i],
                      offsets[i + 1] - offsets[i], flat_view_.text);
  }
  // The stored entries of a map built in this process (empty for a view of
  // an image); index building keeps pointers to them.
  [[nodiscard]] std::span<const EntryView> built_entries(size_t i) const {
    if (flat_) return {};
    const auto& offsets = data_->offsets;
    return {data_->entries.data() + offsets[i], offsets[i + 1] - offsets[i]};
  }
  [[nodiscard]] bool is_view() const { return flat_; }

  // The entries filed under `reading` (compared byte for byte, no
  // normalisation); an empty range when it is absent.
  [[nodiscard]] EntryRange find(std::string_view reading) const;

  // True when reading(0) < reading(1) < ... in byte order, which lets an
  // index merge this map without sorting it.
  [[nodiscard]] bool readings_sorted() const {
    return flat_ ? flat_view_.readings_sorted : data_->readings_sorted;
  }

  // Keeps everything that the map's views point into alive (null for a
  // view of an image, which lives as long as the process).
  [[nodiscard]] std::shared_ptr<const void> owner() const { return data_; }

 private:
  friend class ReadingMapBuilder;
  struct Data {
    TextStore store;
    std::vector<std::string_view> readings;
    std::vector<uint32_t> offsets;  // readings.size() + 1 into entries
    std::vector<EntryView> entries;
    StringIdTable ids;
    bool readings_sorted = true;
  };
  explicit ReadingMap(std::shared_ptr<const Data> data)
      : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
  FlatReadingMap flat_view_;
  bool flat_ = false;
};

// Collects entries and produces a ReadingMap. Not thread-safe; use once.
class ReadingMapBuilder {
 public:
  // The counts only size the buffers.
  explicit ReadingMapBuilder(size_t expected_readings = 0,
                             size_t expected_entries = 0);
  ReadingMapBuilder(const ReadingMapBuilder&) = delete;
  ReadingMapBuilder& operator=(const ReadingMapBuilder&) = delete;

  // Files a copy of `word` under a copy of `reading` (no normalisation).
  void add(std::string_view reading, std::string_view word, uint32_t score,
           EntryCategory category);
  // As add, without copying: both texts must outlive the map and everything
  // built from it (texts in the map's own store, or static data).
  void add_borrowed(std::string_view reading, std::string_view word,
                    uint32_t score, EntryCategory category);
  // As add, copying `reading` but not `word`, which must outlive the map and
  // everything built from it.
  void add_word_borrowed(std::string_view reading, std::string_view word,
                         uint32_t score, EntryCategory category);
  // A copy of `text` in the map's store, valid as long as the map.
  std::string_view keep(std::string_view text) {
    return data_->store.keep(text);
  }
  TextStore& store() { return data_->store; }

  // Groups the entries by reading, sorts every list stably by descending
  // score and hands the map over.
  [[nodiscard]] ReadingMap build() &&;

 private:
  std::string_view keep_reading(std::string_view reading);

  std::shared_ptr<ReadingMap::Data> data_;
  std::string_view last_kept_;  // the last reading copied, to share copies
  size_t expected_readings_;
  struct Pending {
    std::string_view reading;
    EntryView entry;
  };
  std::vector<Pending> pending_;
};

// Parses dictionary texts, in order, into one ReadingMap. Never fails:
// malformed lines are skipped. The texts are copied into the map.
//  - default_category: the category of every entry;
//  - use_kind_column: a fourth field "place" / "station" gives PlaceName /
//    StationName (other values keep the default).
// Translation texts also file every pair in reverse (word -> reading).
[[nodiscard]] ReadingMap parse_dictionary_text(
    std::span<const std::string_view> texts, EntryCategory default_category,
    bool use_kind_column);
[[nodiscard]] ReadingMap parse_dictionary_text(
    std::initializer_list<std::string_view> texts,
    EntryCategory default_category, bool use_kind_column);

// As parse_dictionary_text, but the map's views point into `texts` instead of
// a copy: the texts must have static storage duration (compiled-in data).
[[nodiscard]] ReadingMap parse_static_dictionary_text(
    std::span<const std::string_view> texts, EntryCategory default_category,
    bool use_kind_column);

// The key under which a reading of this category is filed: the reading
// trimmed of Unicode white space and folded to hiragana; for Translation an
// all-ASCII reading is lower-cased (A-Z only) instead of folded.
[[nodiscard]] std::string dictionary_key(std::string_view reading,
                                         EntryCategory category);

// Reads an unsigned 32-bit decimal: optional '+', then one or more ASCII
// digits, no overflow, nothing else. Returns `fallback` otherwise.
[[nodiscard]] uint32_t parse_score(std::string_view field, uint32_t fallback);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_DICTIONARY_TEXT_H_
