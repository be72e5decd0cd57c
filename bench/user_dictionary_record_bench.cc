// Times learning at several user dictionary sizes: one recorded use
// (flushed append of its record, then the in-memory update) with 0, 10,000
// and 100,000 learned pairs already there, and the lookups and searches the
// conversion engine makes against a dictionary of that size, so that a
// faster update can be checked not to slow the reads down.
//
// Usage: user_dictionary_record_bench [recordings] [sizes...]
// (defaults 1000 recordings, sizes 0 10000 100000). A recording is a new
// pair, another use of a known pair, or a new word under a known reading,
// in turn. Figures are per call, in milliseconds (recordings) or
// microseconds (reads); the flushed append alone is timed too, to show how
// much of a recording is the disk's, and the in-memory update alone
// against the copy-and-rebuild it replaced.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/user_dictionary_bench_util.h"
#include "service/dictionary/user_dictionary.h"

namespace {

using TavioIME::bench::Clock;
using TavioIME::bench::kana_text;
using TavioIME::bench::ms_since;

// Readings of 2-6 hiragana, words of 1-4 kanji: the shape of real entries.
std::string random_reading(std::mt19937& random) {
  return kana_text(random, 2 + random() % 5, 0x3042, 80);
}
std::string random_word(std::mt19937& random) {
  return kana_text(random, 1 + random() % 4, 0x4E00, 5000);
}

struct Figures {
  double p50 = 0;
  double p99 = 0;
  double max = 0;
};

Figures figures_of(std::vector<double> times) {
  Figures f;
  if (times.empty()) return f;
  std::sort(times.begin(), times.end());
  f.p50 = times[times.size() / 2];
  f.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  f.max = times.back();
  return f;
}

using Pair = std::pair<std::string, std::string>;

// `pairs` distinct pairs, most readings with one word and some with
// several (homophones), counts from 1 to a few dozen.
std::vector<Pair> make_vocabulary(std::mt19937& random, size_t pairs) {
  std::vector<Pair> vocabulary;
  vocabulary.reserve(pairs);
  while (vocabulary.size() < pairs) {
    std::string reading = random_reading(random);
    const int words = random() % 4 == 0 ? 2 + random() % 3 : 1;
    for (int w = 0; w < words && vocabulary.size() < pairs; ++w) {
      vocabulary.emplace_back(reading, random_word(random));
    }
  }
  return vocabulary;
}

TavioIME::UserCounts write_compacted_log(const std::filesystem::path& directory,
                                         const std::vector<Pair>& vocabulary,
                                         std::mt19937& random) {
  TavioIME::UserCounts counts;
  for (const auto& [reading, word] : vocabulary) {
    TavioIME::add_user_uses(reading, word, 1 + random() % 40, &counts);
  }
  std::ofstream out(directory / TavioIME::kUserDictionaryLogName,
                    std::ios::binary);
  out << TavioIME::compact_user_dictionary_log(counts);
  return counts;
}

// The next pair to record: a new pair, another use of a known pair, or a
// new word under a known reading, in turn.
Pair next_use(int i, std::mt19937& random, std::vector<Pair>* vocabulary) {
  Pair pair;
  if (i % 3 == 0 || vocabulary->empty()) {
    pair = {random_reading(random), random_word(random)};
    vocabulary->push_back(pair);
  } else if (i % 3 == 1) {
    pair = (*vocabulary)[random() % vocabulary->size()];
  } else {
    pair = {(*vocabulary)[random() % vocabulary->size()].first,
            random_word(random)};
    vocabulary->push_back(pair);
  }
  return pair;
}

// The in-memory part of a recording on its own: the in-place update, and
// (for comparison) what a recording did before it, a copy of all counts and
// a rebuild of the whole index.
void time_memory(const TavioIME::UserCounts& counts,
                 std::vector<Pair> vocabulary, int recordings,
                 std::mt19937& random) {
  TavioIME::UserCounts copied = counts;
  auto start = Clock::now();
  TavioIME::UserIndex index{std::move(copied)};
  const double build_ms = ms_since(start);
  start = Clock::now();
  TavioIME::MergedIndex rebuilt = TavioIME::build_user_index(counts);
  const double merged_ms = ms_since(start);
  std::vector<double> updates;
  for (int i = 0; i < recordings; ++i) {
    Pair pair = next_use(i, random, &vocabulary);
    start = Clock::now();
    index.add_uses(pair.first, pair.second, 1);
    updates.push_back(ms_since(start) * 1000);
  }
  const Figures update = figures_of(std::move(updates));
  std::vector<double> rebuilds;
  for (int i = 0; i < 5; ++i) {
    start = Clock::now();
    TavioIME::UserCounts copy = index.counts();
    TavioIME::add_user_uses("よみ", "語", 1, &copy);
    rebuilt = TavioIME::build_user_index(copy);
    rebuilds.push_back(ms_since(start));
  }
  const Figures rebuild = figures_of(std::move(rebuilds));
  std::printf(
      "  index from scratch: in-place index %.1f ms, built merged index "
      "%.1f ms\n",
      build_ms, merged_ms);
  std::printf(
      "  in-place update alone: p50 %.2f us, p99 %.2f us, max %.1f us\n",
      update.p50, update.p99, update.max);
  std::printf(
      "  copy and rebuild instead: p50 %.2f ms, max %.2f ms (5 rounds)\n",
      rebuild.p50, rebuild.max);
}

// The flushed append alone, through the same file layer.
Figures time_appends(const std::filesystem::path& directory, int rounds) {
  std::unique_ptr<TavioIME::UserDictionaryDirectory> dir =
      TavioIME::open_user_dictionary_directory(directory);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    std::unique_ptr<TavioIME::UserDictionaryFile> file =
        dir->open_append("append_only.txt");
    if (!file || !file->append("よみ\t語\t1\n") || !file->flush()) {
      std::fprintf(stderr, "append failed\n");
      std::exit(1);
    }
    file.reset();
    times.push_back(ms_since(start));
  }
  return figures_of(std::move(times));
}

int run_size(size_t size, int recordings) {
  std::mt19937 random(static_cast<unsigned>(size) + 11);
  std::vector<Pair> vocabulary = make_vocabulary(random, size);
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("tavio_user_dictionary_record_bench_" + std::to_string(size));
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  std::filesystem::create_directories(directory);
  std::printf("%zu learned pairs:\n", size);
  {
    // The in-memory figures first; their memory is freed before the store
    // loads, as a service's would be at start-up.
    std::mt19937 memory_random(static_cast<unsigned>(size) + 12);
    time_memory(write_compacted_log(directory, vocabulary, random), vocabulary,
                recordings, memory_random);
  }

  auto load_start = Clock::now();
  auto owned_store = std::make_unique<TavioIME::UserDictionaryStore>(
      TavioIME::open_user_dictionary_directory(directory));
  TavioIME::UserDictionaryStore& store = *owned_store;
  const double load_ms = ms_since(load_start);

  std::vector<double> record_times;
  record_times.reserve(recordings);
  for (int i = 0; i < recordings; ++i) {
    Pair pair = next_use(i, random, &vocabulary);
    auto start = Clock::now();
    if (!store.record(pair.second, pair.first)) {
      std::fprintf(stderr, "recording failed\n");
      return 1;
    }
    record_times.push_back(ms_since(start));
  }
  const Figures record = figures_of(record_times);
  const Figures append = time_appends(directory, std::min(recordings, 200));

  // Reads: exact lookups of known readings, reading searches of one and two
  // leading kana, word searches of one kanji.
  constexpr int kReads = 2000;
  std::vector<double> lookups, reading_searches, word_searches;
  size_t hits = 0;
  for (int i = 0; i < kReads; ++i) {
    const Pair& pair = vocabulary[random() % vocabulary.size()];
    auto start = Clock::now();
    hits += store.lookup(pair.first).size();
    lookups.push_back(ms_since(start) * 1000);

    size_t cut = 0;
    TavioIME::next_char(pair.first, &cut);
    if (i % 2 == 1) TavioIME::next_char(pair.first, &cut);
    start = Clock::now();
    hits += store.search(pair.first.substr(0, cut), false).size();
    reading_searches.push_back(ms_since(start) * 1000);

    size_t first = 0;
    TavioIME::next_char(pair.second, &first);
    start = Clock::now();
    hits += store.search(pair.second.substr(0, first), false).size();
    word_searches.push_back(ms_since(start) * 1000);
  }
  const Figures lookup = figures_of(lookups);
  const Figures reading_search = figures_of(reading_searches);
  const Figures word_search = figures_of(word_searches);

  std::printf("  load (open the store): %.1f ms\n", load_ms);
  std::printf(
      "  record one use:  p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d uses)\n",
      record.p50, record.p99, record.max, recordings);
  std::printf("  flushed append alone: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              append.p50, append.p99, append.max);
  std::printf("  lookup:          p50 %.2f us, p99 %.2f us, max %.1f us\n",
              lookup.p50, lookup.p99, lookup.max);
  std::printf("  reading search:  p50 %.2f us, p99 %.2f us, max %.1f us\n",
              reading_search.p50, reading_search.p99, reading_search.max);
  std::printf("  word search:     p50 %.2f us, p99 %.2f us, max %.1f us\n",
              word_search.p50, word_search.p99, word_search.max);
  std::printf("  (%zu hits in all)\n", hits);
  std::fflush(stdout);
  owned_store.reset();  // Windows removes no file that is still open
  std::filesystem::remove_all(directory, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int recordings = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::vector<size_t> sizes;
  for (int i = 2; i < argc; ++i)
    sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {0, 10000, 100000};
  if (recordings <= 0) {
    std::fprintf(stderr, "usage: %s [recordings] [sizes...]\n", argv[0]);
    return 2;
  }
  for (size_t size : sizes) {
    if (run_size(size, recordings) != 0) return 1;
  }
  return 0;
}
