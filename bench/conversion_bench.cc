// Times rank_candidates (the whole list of texts), the first page of a
// Candidates request (the list, five texts made) and default_commit on the
// shipped dictionary for a fixed mix of inputs, one thread, and prints p50,
// p99 and max per class.
//
//   conversion_bench [rounds]        (default 200 rounds over every input)
//
// Targets: inputs up to 16 kana p50 <= 100 us and p99 <= 500 us; any input
// the wire allows (4096 bytes) under 5 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "service/dictionary/user_dictionary.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/ranking.h"

namespace {

using TavioIME::ConversionContext;

struct InputClass {
  const char* name;
  std::vector<std::string> inputs;
};

std::string Repeat(const std::string& unit, size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

std::vector<InputClass> Mix() {
  return {
      {"short words (1-4 kana)",
       {"a",   "ka",     "ki",    "kanji", "kisha",  "hashi", "kouen",
        "ame", "hana",   "sora",  "kyou",  "ashita", "neko",  "inu",
        "hon", "kuruma", "denwa", "eki",   "mizu",   "yama"}},
      {"phrases (4-16 kana)",
       {"watashiha", "tokyoeki", "kyouhaiitenki", "tomodachito",
        "densyadeikimasu", "tabetai", "arigatougozaimasu", "yoroshiku",
        "kaigishitsu", "shinkansen", "konnichiha", "ohayougozaimasu",
        "benkyoushimasu", "denwabangou", "jikanganai", "oishiiramen"}},
      {"sentences (30-60 kana)",
       {"kyouhaasakarayukigafutteitanodedensyadekaisyaniikimashita",
        "watashihamainichiasagohanwotabetekaragakkouniikimasu",
        "ashitanokaigihajuujikarahajimarunodeokurenaideKudasai",
        "tomodachitoissyonieigawomitakaraototemotanoshikatta",
        "konsyuunodoyoubinikazokudeonsenniikuyoteidesu"}},
      {"command words",
       {"vemoji", "vmoji", "vkao", "vkaomoji", "vkigou", "vcode"}},
      {"q- and v-inputs",
       {"qhello", "qneko", "qinu", "qarigatou", "qcomputer", "vtanaka",
        "vsatou", "vtoukyou", "vkyouto", "vsuzuki"}},
      {"help word", {"ta-bio", "タービオ"}},
      {"4096-byte inputs",
       {Repeat("a", 4096), Repeat("ka", 4096), Repeat("kanji", 4096),
        Repeat("あ", 4096), Repeat("漢字", 4096),
        Repeat("kyouhaiitenki ", 4096), "q" + Repeat("ka", 4094),
        "v" + Repeat("ka", 4094)}},
  };
}

double Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const size_t index = static_cast<size_t>(p * (samples.size() - 1) + 0.5);
  return samples[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
#if defined(__linux__)
  // One core, so the figures do not depend on the scheduler moving us.
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(sched_getcpu(), &set);
  sched_setaffinity(0, sizeof(set), &set);
#endif

  // A user dictionary of a few hundred words in a directory of its own, as
  // a user's would be after some weeks.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / "tavio_conversion_bench";
  std::filesystem::remove_all(directory);
  TavioIME::UserDictionaryStore store(
      TavioIME::open_user_dictionary_directory(directory));
  const char* const readings[] = {"かんじ", "きしゃ", "はし",   "こうえん",
                                  "あめ",   "かい",   "しょう", "せいかく"};
  for (int i = 0; i < 300; ++i) {
    (void)store.record("語" + std::to_string(i),
                       std::string(readings[i % 8]) + (i % 3 ? "" : "の"));
  }
  TavioIME::StoreUserWords words(store);

  const auto build_start = std::chrono::steady_clock::now();
  const ConversionContext context = TavioIME::system_context_with(&words);
  std::printf("dictionary and catalogue built in %.0f ms\n\n",
              Micros(std::chrono::steady_clock::now() - build_start) / 1000);

  std::printf("%-26s %-15s %9s %9s %9s  (microseconds, %d rounds)\n", "class",
              "operation", "p50", "p99", "max", rounds);
  for (const InputClass& input_class : Mix()) {
    std::vector<double> rank_samples;
    std::vector<double> page_samples;
    std::vector<double> commit_samples;
    size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& input : input_class.inputs) {
        auto start = std::chrono::steady_clock::now();
        sink += TavioIME::rank_candidates(context, input).size();
        auto ranked = std::chrono::steady_clock::now();
        // What a Candidates request costs: the list, and the texts of its
        // first page only.
        const TavioIME::CandidateList list =
            TavioIME::rank_candidate_list(context, input);
        for (size_t i = 0; i < std::min<size_t>(list.size(), 5); ++i) {
          sink += list.text(i).size();
        }
        auto middle = std::chrono::steady_clock::now();
        sink += TavioIME::default_commit(context, input).size();
        auto end = std::chrono::steady_clock::now();
        rank_samples.push_back(Micros(ranked - start));
        page_samples.push_back(Micros(middle - ranked));
        commit_samples.push_back(Micros(end - middle));
      }
    }
    for (const auto& [operation, samples] :
         {std::pair{"rank_candidates", &rank_samples},
          std::pair{"first page", &page_samples},
          std::pair{"default_commit", &commit_samples}}) {
      std::printf("%-26s %-15s %9.1f %9.1f %9.1f\n", input_class.name,
                  operation, Percentile(*samples, 0.50),
                  Percentile(*samples, 0.99),
                  *std::max_element(samples->begin(), samples->end()));
    }
    if (sink == 0) std::printf("(no output)\n");
  }
  std::filesystem::remove_all(directory);
  return 0;
}
