// Times the user dictionary's part of the service warm-up: reading and
// replaying a log of realistic size and building the user's index, plus the
// cost of one recorded use (flushed append and in-place index update) at
// that size.
//
// Usage: user_dictionary_load_bench [records] [distinct pairs]
// (defaults 10000 and 4000: a heavy user's log, many words chosen again).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/user_dictionary_bench_util.h"
#include "service/dictionary/user_dictionary.h"

using TavioIME::bench::Clock;
using TavioIME::bench::kana_text;
using TavioIME::bench::ms_since;

int main(int argc, char** argv) {
  const size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const size_t pairs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4000;

  // Readings of 2-6 hiragana, words of 1-4 kanji: the shape of real entries.
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> vocabulary;
  for (size_t i = 0; i < pairs; ++i) {
    vocabulary.emplace_back(kana_text(random, 2 + random() % 5, 0x3042, 80),
                            kana_text(random, 1 + random() % 4, 0x4E00, 5000));
  }
  std::string log;
  for (size_t i = 0; i < records; ++i) {
    const auto& [reading, word] = vocabulary[random() % vocabulary.size()];
    TavioIME::append_user_dictionary_record(reading, word, 1, &log);
  }
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / "tavio_user_dictionary_bench";
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  std::filesystem::create_directories(directory);
  {
    std::ofstream out(directory / TavioIME::kUserDictionaryLogName,
                      std::ios::binary);
    out << log;
  }

  const int kRounds = 20;
  std::vector<double> loads;
  size_t loaded_pairs = 0;
  for (int round = 0; round < kRounds; ++round) {
    // What the service's warm-up does: open the store, which reads and
    // replays the log and indexes it.
    auto start = Clock::now();
    TavioIME::UserDictionaryStore loaded(
        TavioIME::open_user_dictionary_directory(directory));
    loads.push_back(ms_since(start));
    loaded_pairs = loaded.read([](const TavioIME::UserIndex& index) {
      return index.view().word_count();
    });
  }
  std::sort(loads.begin(), loads.end());

  std::vector<double> recordings;
  {
    // Closed before the folder is removed: Windows refuses to delete a file
    // that a store still holds open.
    TavioIME::UserDictionaryStore store(
        TavioIME::open_user_dictionary_directory(directory));
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      if (!store.record("語" + std::to_string(round), "よみ")) {
        std::fprintf(stderr, "recording failed\n");
        return 1;
      }
      recordings.push_back(ms_since(start));
    }
  }
  std::sort(recordings.begin(), recordings.end());

  std::printf(
      "user dictionary log: %zu records, %zu bytes, %zu distinct words\n",
      records, log.size(), loaded_pairs);
  std::printf("load (read, replay, index): median %.2f ms, max %.2f ms\n",
              loads[kRounds / 2], loads.back());
  std::printf(
      "one recorded use (flushed append, index update): median %.2f ms, max "
      "%.2f ms\n",
      recordings[kRounds / 2], recordings.back());
  std::filesystem::remove_all(directory, ignored);
  if (ignored) {
    std::fprintf(stderr, "cannot remove %s: %s\n", directory.string().c_str(),
                 ignored.message().c_str());
    return 1;
  }
  return 0;
}
