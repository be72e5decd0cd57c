// The prebuilt image against the texts it was made from: the image linked
// into this program must be exactly what the committed texts give, and
// every answer read from it must equal the answer of the dictionary built
// from the texts in this process.

#include "service/dictionary/system_dictionary_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service/dictionary/lookup.h"
#include "service/dictionary/system_dictionary.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/lattice_model.h"
#include "service/ranking/ranking.h"
#include "service/ranking/symbol_catalogue.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {

std::string_view embedded_lattice_model();

namespace {

// The dictionary built from the texts, and its catalogue, once.
struct FromTexts {
  SystemDictionary dictionary =
      build_system_dictionary(embedded_dictionary_texts());
  SymbolCatalogue catalogue{std::vector<const ReadingMap*>{
      &dictionary.source(SystemSource::EmojiKaomoji),
      &dictionary.source(SystemSource::MainVocabulary),
      &dictionary.source(SystemSource::CoreVocabulary)}};
};
const FromTexts& from_texts() {
  static const FromTexts* const built = new FromTexts();
  return *built;
}

// The linked model, parsed whole.
const LatticeModel& parsed_model() {
  static const LatticeModel* const model =
      new LatticeModel(*LatticeModel::Parse(embedded_lattice_model()));
  return *model;
}

std::string image_of(const FromTexts& t) {
  std::vector<ImageCatalogueEntry> entries;
  for (const CatalogueEntry e : t.catalogue.entries()) {
    entries.push_back({e.entry.word, e.entry.score, e.entry.match_kind,
                       e.entry.category, static_cast<uint8_t>(e.symbol_class)});
  }
  static const std::string* const index =
      new std::string(LatticeModel::BuildExtrasIndex(embedded_lattice_model()));
  return write_dictionary_image(t.dictionary, entries,
                                image_lattice_model(parsed_model(), *index));
}

std::string describe(const std::vector<DictionaryEntry>& entries) {
  std::string out;
  for (const DictionaryEntry& e : entries) {
    out += e.word + "|" + std::to_string(e.score) + "|" +
           std::to_string(static_cast<int>(e.match_kind)) + "|" +
           std::to_string(static_cast<int>(e.category)) + "\n";
  }
  return out;
}
std::string describe(EntryRange entries) {
  std::vector<DictionaryEntry> copies;
  for (const EntryView e : entries) copies.push_back(e.to_entry());
  return describe(copies);
}

const MergedIndex& index_of(const SystemDictionary& d, int k) {
  return k == 0 ? d.general : (k == 1 ? d.proper_noun : d.translation);
}

#if defined(__linux__)
// The number of mappings of this process that overlap [begin, end).
size_t mappings_over(uintptr_t begin, uintptr_t end) {
  std::ifstream maps("/proc/self/maps");
  size_t count = 0;
  std::string line;
  while (std::getline(maps, line)) {
    const uintptr_t from =
        std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    const uintptr_t to =
        std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    if (from < end && to > begin) ++count;
  }
  return count;
}

TEST(SparseReads, DataIsMappedInSeparateStretchesAndReadsTheSame) {
  constexpr size_t kSize = 256 * 1024;
  constexpr size_t kStretch = 16 * 1024;
  void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7);
  const auto begin = reinterpret_cast<uintptr_t>(bytes);
  EXPECT_EQ(mappings_over(begin, begin + kSize), 1u);

  advise_sparse_reads(std::span<const char>(bytes, kSize), kStretch);
  // One mapping per stretch, so that a fault maps no more than its own.
  EXPECT_EQ(mappings_over(begin, begin + kSize), kSize / kStretch);
  bool same = true;
  for (size_t i = 0; i < kSize; ++i) {
    same = same && bytes[i] == static_cast<char>(i * 7);
  }
  EXPECT_TRUE(same);
  // Data advised as a whole first (as the image is) is split the same.
  munmap(mapped, kSize);
  mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  bytes = static_cast<char*>(mapped);
  const auto again = reinterpret_cast<uintptr_t>(bytes);
  ASSERT_EQ(madvise(mapped, kSize, MADV_RANDOM), 0);
  advise_sparse_reads(std::span<const char>(bytes, kSize), kStretch);
  EXPECT_EQ(mappings_over(again, again + kSize), kSize / kStretch);
  // A range that starts and ends inside pages leaves those pages alone.
  advise_sparse_reads(std::span<const char>(bytes + 1, 100), kStretch);
  advise_sparse_reads(std::span<const char>(), kStretch);
  EXPECT_EQ(mappings_over(again, again + kSize), kSize / kStretch);
  munmap(mapped, kSize);
}

// Which pages of [bytes, bytes + size) this process has mapped, from
// /proc/self/pagemap (the present bit, readable without privileges).
std::vector<bool> pages_present(const char* bytes, size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(bytes) / page;
  std::vector<uint64_t> entries((size + page - 1) / page);
  // The file is read in whole entries at their own offset only.
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const ssize_t got = pagemap < 0
                          ? -1
                          : pread(pagemap, entries.data(), entries.size() * 8,
                                  static_cast<off_t>(first * 8));
  if (pagemap >= 0) close(pagemap);
  std::vector<bool> present(entries.size());
  if (got != static_cast<ssize_t>(entries.size() * 8)) {
    ADD_FAILURE() << "/proc/self/pagemap unreadable";
    return present;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    present[i] = (entries[i] >> 63) != 0;
  }
  return present;
}

TEST(FaultedPagesOnly, AReadMapsItsOwnPageOnlyAndReadsTheSame) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Two huge-page blocks, written at once and mapped at a 2 MiB boundary:
  // a page cache that can holds them in 2 MiB folios then, as it may hold
  // a linked executable.
  constexpr size_t kHugeBlock = 2 * 1024 * 1024;
  constexpr size_t kSize = 2 * kHugeBlock;
  char path[] = "/tmp/tavio_faulted_pages_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  std::vector<char> contents(kSize);
  for (size_t i = 0; i < kSize; ++i) contents[i] = static_cast<char>(i * 7);
  ASSERT_EQ(write(fd, contents.data(), kSize), static_cast<ssize_t>(kSize));
  void* reserved = mmap(nullptr, kSize + kHugeBlock, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const uintptr_t aligned =
      (reinterpret_cast<uintptr_t>(reserved) + kHugeBlock - 1) &
      ~uintptr_t{kHugeBlock - 1};
  // Read-only and private, like linked data.
  void* mapped = mmap(reinterpret_cast<void*>(aligned), kSize, PROT_READ,
                      MAP_PRIVATE | MAP_FIXED, fd, 0);
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const char* bytes = static_cast<const char*>(mapped);

  // Ranges that hold no whole page change nothing.
  EXPECT_FALSE(map_faulted_pages_only(std::span<const char>(bytes + 1, 100)));
  EXPECT_FALSE(map_faulted_pages_only(std::span<const char>()));
  if (!map_faulted_pages_only(std::span<const char>(bytes, kSize))) {
    munmap(reserved, kSize + kHugeBlock);
    GTEST_SKIP() << "this kernel or process has no asynchronous "
                    "write-protecting userfaultfd";
  }
  // Reads in the middle, at the end and at the start of either block: each
  // maps its own page.
  const size_t pages = kSize / page;
  const std::vector<size_t> read_pages = {100, pages - 1, 0, 101, pages / 2};
  for (const size_t p : read_pages) {
    EXPECT_EQ(static_cast<volatile const char*>(bytes)[p * page + 5],
              static_cast<char>((p * page + 5) * 7));
  }
  const std::vector<bool> present = pages_present(bytes, kSize);
  for (size_t p = 0; p < present.size(); ++p) {
    const bool read =
        std::find(read_pages.begin(), read_pages.end(), p) != read_pages.end();
    EXPECT_EQ(present[p], read) << "page " << p;
  }
  EXPECT_EQ(std::memcmp(bytes, contents.data(), kSize), 0);
  munmap(reserved, kSize + kHugeBlock);
}
#endif

TEST(DictionaryImage, LinkedImageIsExactlyWhatTheTextsGive) {
  const std::span<const char> linked = embedded_dictionary_image();
  const std::string rebuilt = image_of(from_texts());
  ASSERT_EQ(linked.size(), rebuilt.size());
  EXPECT_EQ(std::memcmp(linked.data(), rebuilt.data(), rebuilt.size()), 0);
  EXPECT_TRUE(dictionary_image_body_intact(linked));
  // Writing is deterministic.
  EXPECT_EQ(image_of(from_texts()), rebuilt);
}

TEST(DictionaryImage, OpeningChecksTheHeader) {
  const std::span<const char> linked = embedded_dictionary_image();
  // An aligned copy that the cases below damage.
  std::vector<uint64_t> storage((linked.size() + 7) / 8);
  char* copy = reinterpret_cast<char*>(storage.data());
  std::memcpy(copy, linked.data(), linked.size());
  const std::span<const char> image(copy, linked.size());
  SystemDictionary opened;
  ASSERT_EQ(open_dictionary_image(image, &opened), ImageError::None);
  EXPECT_TRUE(opened.has_catalogue);

  struct Case {
    const char* what;
    size_t offset;  // byte changed
    ImageError expected;
  };
  const Case cases[] = {
      {"magic", 0, ImageError::BadMagic},
      {"version", 8, ImageError::BadVersion},
      {"size", 16, ImageError::BadSize},
      {"section table", 48, ImageError::BadHeaderChecksum},
      {"header checksum", 40, ImageError::BadHeaderChecksum},
  };
  for (const Case& c : cases) {
    copy[c.offset] ^= 0x5A;
    SystemDictionary untouched;
    EXPECT_EQ(open_dictionary_image(image, &untouched), c.expected) << c.what;
    EXPECT_FALSE(untouched.has_catalogue) << c.what;
    copy[c.offset] ^= 0x5A;
  }
  EXPECT_EQ(open_dictionary_image(image.first(100), &opened),
            ImageError::TooSmall);
  EXPECT_EQ(open_dictionary_image(image.subspan(1, 5000), &opened),
            ImageError::Misaligned);
  EXPECT_EQ(open_dictionary_image(image.first(image.size() - 8), &opened),
            ImageError::BadSize);
  // A damaged body passes the header checks (they read no body page) but
  // not the full check.
  copy[image.size() / 2] ^= 0x5A;
  EXPECT_FALSE(dictionary_image_body_intact(image));
}

TEST(DictionaryImage, EveryReadingMapAnswersAsTheTexts) {
  const SystemDictionary& image = system_dictionary();
  const SystemDictionary& texts = from_texts().dictionary;
  for (size_t m = 0; m < kSystemSourceCount; ++m) {
    const ReadingMap& a = texts.sources[m];
    const ReadingMap& b = image.sources[m];
    ASSERT_TRUE(b.is_view());
    ASSERT_EQ(a.size(), b.size()) << "source " << m + 1;
    ASSERT_EQ(a.entry_count(), b.entry_count()) << "source " << m + 1;
    EXPECT_EQ(a.readings_sorted(), b.readings_sorted());
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a.reading(i), b.reading(i)) << "source " << m + 1;
      ASSERT_EQ(describe(a.entries(i)), describe(b.entries(i)))
          << "source " << m + 1 << " " << a.reading(i);
      // Both ways: each side's reading is found in the other.
      ASSERT_EQ(describe(lookup_reading(b, a.reading(i))),
                describe(a.entries(i)))
          << "source " << m + 1 << " " << a.reading(i);
      ASSERT_EQ(describe(lookup_reading(a, b.reading(i))),
                describe(b.entries(i)));
    }
    for (std::string_view absent : {"", "ぁぁぁぁ", "zzzz", "あ\tい"}) {
      EXPECT_EQ(describe(lookup_reading(a, absent)),
                describe(lookup_reading(b, absent)));
    }
  }
}

// The lattice reads the classes and cost of the words of sources 1-3 from
// the entries: every one of them must be what the model gives.
TEST(DictionaryImage, EveryLatticeSourceEntryCarriesTheModelsClasses) {
  const SystemDictionary& image = system_dictionary();
  const LatticeModel& model = parsed_model();
  ASSERT_EQ(image.word_classes.model_identity, model.identity());
  ASSERT_FALSE(image.word_classes.pairs.empty());
  size_t stored = 0, unlisted = 0, asked = 0;
  for (size_t m = 0; m < kSystemSourceCount; ++m) {
    const ReadingMap& map = image.sources[m];
    for (size_t i = 0; i < map.size(); ++i) {
      const EntryRange entries = map.entries(i);
      for (size_t k = 0; k < entries.size(); ++k) {
        const FlatEntry& flat = *entries.flat_entry(k);
        const std::optional<WordClasses> expected =
            model.find(map.reading(i), entries[k].word);
        if (m >= 3) {
          ASSERT_EQ(flat.class_pair, kNoClassPair) << map.reading(i);
        } else if (flat.class_pair == kUnmodelledClassPair) {
          ASSERT_FALSE(expected) << map.reading(i) << " " << entries[k].word;
          ++unlisted;
        } else if (flat.class_pair == kNoClassPair) {
          // Left to the model: only a cost that 18 bits do not hold.
          ASSERT_TRUE(expected) << map.reading(i) << " " << entries[k].word;
          ASSERT_TRUE(expected->cost < kMinClassCost ||
                      expected->cost > kMaxClassCost);
          ++asked;
        } else {
          ASSERT_TRUE(expected) << map.reading(i) << " " << entries[k].word;
          ASSERT_LT(flat.class_pair_index(), image.word_classes.pairs.size());
          const uint32_t pair =
              image.word_classes.pairs[flat.class_pair_index()];
          ASSERT_EQ(pair & 0xFFFF, expected->left) << map.reading(i);
          ASSERT_EQ(pair >> 16, expected->right) << map.reading(i);
          ASSERT_EQ(flat.class_cost_value(), expected->cost) << map.reading(i);
          ++stored;
        }
      }
    }
  }
  EXPECT_GT(stored, 100000u);
  // Nearly every word is answered from its entry (the model may give a few
  // costs beyond 18 bits, which are left to it).
  EXPECT_LE(asked, (stored + unlisted) / 1000);
}

TEST(DictionaryImage, EveryIndexHoldsTheSameRecordsWordsAndPostings) {
  const SystemDictionary& image = system_dictionary();
  const SystemDictionary& texts = from_texts().dictionary;
  for (int k = 0; k < 3; ++k) {
    const MergedIndex& a = index_of(texts, k);
    const MergedIndex& b = index_of(image, k);
    ASSERT_TRUE(b.prebuilt);
    // The image keeps the records in posting order (best score descending,
    // then reading ascending); the built index in reading order.
    std::vector<uint32_t> order(a.record_count());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      return a.record_best_score(x) > a.record_best_score(y);
    });
    std::vector<uint32_t> rank(order.size());
    for (uint32_t n = 0; n < order.size(); ++n) rank[order[n]] = n;
    ASSERT_EQ(a.record_count(), b.record_count()) << "index " << k;
    for (size_t n = 0; n < order.size(); ++n) {
      const size_t i = order[n];
      ASSERT_EQ(a.record_reading(i), b.record_reading(n));
      ASSERT_EQ(a.record_best_score(i), b.record_best_score(n));
      ASSERT_EQ(describe(a.record_entries(i)), describe(b.record_entries(n)));
    }
    ASSERT_EQ(a.word_count(), b.word_count()) << "index " << k;
    for (size_t j = 0; j < a.word_count(); ++j) {
      ASSERT_EQ(a.word(j), b.word(j)) << "index " << k << " word " << j;
    }
    // Same keys and lists; record positions translated to posting order,
    // which makes every list ascend.
    auto same = [](const auto& x, const auto& y,
                   const std::vector<uint32_t>* to_image) {
      if (!std::ranges::equal(x.keys(), y.keys()) ||
          !std::ranges::equal(x.offsets(), y.offsets()) ||
          x.positions().size() != y.positions().size()) {
        return false;
      }
      for (size_t n = 0; n < x.positions().size(); ++n) {
        const uint32_t p = x.positions()[n];
        if ((to_image ? (*to_image)[p] : p) != y.positions()[n]) return false;
      }
      return true;
    };
    EXPECT_TRUE(same(a.words_by_char, b.words_by_char, nullptr)) << k;
    EXPECT_TRUE(same(a.by_first_char, b.by_first_char, &rank)) << k;
    EXPECT_TRUE(same(a.by_char, b.by_char, &rank)) << k;
    // The pair postings: the same positions, each carrying the filter that
    // pair_filter gives for its record's reading (every index here is
    // small enough to leave room for one).
    const unsigned bits = b.pair_position_bits();
    ASSERT_GT(bits, 0u) << k;
    ASSERT_LE(bits, 24u) << k;
    ASSERT_EQ((a.record_count() - 1) >> bits, 0u) << k;
    ASSERT_TRUE(std::ranges::equal(a.by_bigram.keys(), b.by_bigram.keys()));
    ASSERT_TRUE(
        std::ranges::equal(a.by_bigram.offsets(), b.by_bigram.offsets()));
    ASSERT_EQ(a.by_bigram.positions().size(), b.by_bigram.positions().size());
    const uint32_t mask = (1u << bits) - 1;
    size_t ruled_out_some = 0;
    for (size_t key = 0; key < a.by_bigram.keys().size(); ++key) {
      const uint64_t pair = a.by_bigram.keys()[key];
      for (uint32_t n = a.by_bigram.offsets()[key];
           n < a.by_bigram.offsets()[key + 1]; ++n) {
        const uint32_t p = a.by_bigram.positions()[n];
        const uint32_t value = b.by_bigram.positions()[n];
        ASSERT_EQ(value & mask, rank[p]) << "index " << k;
        const uint32_t filter =
            pair_filter(a.record_reading(p), static_cast<char32_t>(pair >> 21),
                        static_cast<char32_t>(pair & 0x1FFFFF), 32 - bits);
        ASSERT_EQ(value >> bits, filter) << a.record_reading(p);
        if (filter != (1u << (32 - bits)) - 1) ++ruled_out_some;
      }
    }
    EXPECT_GT(ruled_out_some, a.by_bigram.positions().size() / 2) << k;
  }
}

// Queries from every 5th record of each index: the reading, its first one,
// two and three characters, and the first word of the record (a word
// search when it is not all kana); from every 3rd record, the parts that
// a search through the pair postings' filters must find after a reading's
// start, or not find at all: every prefix of the reading without its
// first character (or first two), the reading with a character after it,
// and the reading with its third character changed.
std::vector<std::string> sample_queries(const MergedIndex& index) {
  std::set<std::string> queries;
  for (size_t i = 0; i < index.record_count(); i += 5) {
    const std::string_view reading = index.record_reading(i);
    queries.emplace(reading);
    size_t pos = 0;
    for (int n = 1; n <= 3 && pos < reading.size(); ++n) {
      (void)next_char(reading, &pos);
      queries.emplace(reading.substr(0, pos));
    }
    queries.emplace(index.record_entries(i).front().word);
  }
  for (size_t i = 1; i < index.record_count(); i += 3) {
    const std::string_view reading = index.record_reading(i);
    std::vector<size_t> starts;  // character boundaries
    for (size_t pos = 0; pos < reading.size();) {
      starts.push_back(pos);
      (void)next_char(reading, &pos);
    }
    starts.push_back(reading.size());
    for (size_t from = 1; from <= 2 && from + 2 < starts.size(); ++from) {
      for (size_t to = from + 2; to < starts.size(); ++to) {
        queries.emplace(
            reading.substr(starts[from], starts[to] - starts[from]));
      }
    }
    queries.emplace(std::string(reading) + "ん");
    if (starts.size() > 3) {
      std::string changed(reading);
      changed.replace(starts[2], starts[3] - starts[2], "ゑ");
      queries.emplace(changed);
    }
  }
  return {queries.begin(), queries.end()};
}

TEST(DictionaryImage, SearchesOnASampleOfReadingsAnswerAsTheTexts) {
  const SystemDictionary& image = system_dictionary();
  const SystemDictionary& texts = from_texts().dictionary;
  size_t compared = 0;
  for (int k = 0; k < 3; ++k) {
    for (const std::string& query : sample_queries(index_of(texts, k))) {
      for (bool reading_only : {false, true}) {
        ASSERT_EQ(
            describe(search_index(index_of(texts, k), query, reading_only)),
            describe(search_index(index_of(image, k), query, reading_only)))
            << "index " << k << " query " << query;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 500000u);
}

TEST(DictionaryImage, CatalogueIsTheOneTheSourcesGive) {
  const SymbolCatalogue& image = system_symbol_catalogue();
  const SymbolCatalogue& texts = from_texts().catalogue;
  ASSERT_EQ(image.entries().size(), texts.entries().size());
  ASSERT_GT(image.entries().size(), 100u);
  auto b = image.entries().begin();
  for (const CatalogueEntry a : texts.entries()) {
    const CatalogueEntry other = *b;
    ++b;
    ASSERT_EQ(a.symbol_class, other.symbol_class) << a.entry.word;
    ASSERT_EQ(a.entry, other.entry);
  }
  const size_t last = texts.entries().size() - 1;
  EXPECT_EQ(image.entries()[last].entry, texts.entries()[last].entry);
  EXPECT_EQ(image.entries()[0].symbol_class, texts.entries()[0].symbol_class);
}

// Everyday inputs from the ranking's table, and inputs that reach the other
// generators (command words, translations first, names first, long text).
std::vector<std::string> everyday_inputs() {
  std::vector<std::string> inputs = {
      "vemoji",    "vmoji",    "vkao",    "vkaomoji",
      "vkigou",    "vcode",    "qcat",    "qhello",
      "qarigatou", "vsatou",   "vtanaka", "vtoukyou",
      "ta-bio",    "タービオ", "ATM",     "kyouhaasakarayukigafutteitanode",
      "a",         "n",        "xtu",     "park",
      "公園"};
  std::ifstream tsv(TAVIO_EVERYDAY_INPUTS_TSV);
  std::string line;
  while (std::getline(tsv, line)) {
    if (line.empty() || line[0] == '#') continue;
    inputs.push_back(line.substr(0, line.find('\t')));
  }
  return inputs;
}

TEST(DictionaryImage, EverydayInputsGiveTheSameWholeCandidateLists) {
  const FromTexts& t = from_texts();
  ConversionContext texts;
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    texts.sources[i] = &t.dictionary.sources[i];
  }
  texts.general_index = &t.dictionary.general;
  texts.proper_noun_index = &t.dictionary.proper_noun;
  texts.translation_index = &t.dictionary.translation;
  texts.symbols = &t.catalogue;
  const ConversionContext image = system_context_with(nullptr);
  // The lattice model is not part of the image: both sides use the same.
  texts.lattice_model = image.lattice_model;

  const std::vector<std::string> inputs = everyday_inputs();
  ASSERT_GT(inputs.size(), 90u);
  for (const std::string& input : inputs) {
    const std::vector<std::string> expected = rank_candidates(texts, input);
    EXPECT_FALSE(expected.empty()) << input;
    EXPECT_EQ(rank_candidates(image, input), expected) << input;
    EXPECT_EQ(default_commit(image, input), default_commit(texts, input))
        << input;
  }
}

}  // namespace
}  // namespace TavioIME
