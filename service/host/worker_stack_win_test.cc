// The pipe workers run conversions on 262,144-byte stacks. Wine never
// reserves less than 1 MiB, so an overflow would only show on Windows; this
// measures instead how deep the engine really goes, by painting the stack
// before a conversion and finding the lowest byte it changed.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service/ranking/conversion_context.h"
#include "service/ranking/engine.h"

namespace TavioIME {
namespace {

constexpr size_t kWorkerStackBytes = 262144;
constexpr unsigned char kPaint = 0xA5;

// Stack bytes used by `work`, measured on a thread of its own.
size_t DeepestStackUse(void (*work)()) {
  struct Context {
    void (*work)();
    size_t used = 0;
  } context{work};
  auto run = [](void* raw) -> DWORD {
    auto* c = static_cast<Context*>(raw);
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    volatile unsigned char marker = 0;
    const auto top = reinterpret_cast<uintptr_t>(&marker) - 4096;
    // Paint from the top down, page by page, so the guard page moves along
    // as it would for a real call chain. 64 KiB above the reservation's end
    // stay untouched for the guard and the system's reserve.
    const uintptr_t bottom = low + 65536;
    for (uintptr_t at = top; at > bottom; --at) {
      *reinterpret_cast<volatile unsigned char*>(at) = kPaint;
    }
    c->work();
    uintptr_t lowest = top;
    for (uintptr_t at = bottom + 1; at < top; ++at) {
      if (*reinterpret_cast<volatile unsigned char*>(at) != kPaint) {
        lowest = at;
        break;
      }
    }
    c->used = high - lowest;
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 4 * 1024 * 1024, run, &context,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return context.used;
}

std::vector<std::string> Inputs() {
  std::vector<std::string> inputs = {
      "kanji",      "henkan",
      "nihongo",    "watashihanihongowohanashimasu",
      "vemoji",     "vkao",
      "vkigou",     "qhashi",
      "vtanaka",    "toukyoueki",
      "1234567890", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
  };
  std::string long_romaji;
  while (long_romaji.size() + 11 <= 4096) long_romaji += "kanjihenkan";
  inputs.push_back(long_romaji);
  inputs.push_back(std::string(4096, 'a'));
  inputs.push_back(std::string(4096, 'n'));
  std::string kana;
  while (kana.size() + 3 <= 4096) kana += "あ";
  inputs.push_back(kana);
  return inputs;
}

TEST(WorkerStackTest, ConversionsFitWellInsideAWorkerStack) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) /
      (L"tavio-stack-test-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  SetEnvironmentVariableW(L"TAVIOIME_USER_DICTIONARY_DIR", folder.c_str());
  // Built on the thread that warms up in the service, not on a worker.
  warm_up_conversion_engine();

  static Engine engine;
  static std::vector<std::string> inputs = Inputs();
  const size_t used = DeepestStackUse([] {
    for (const std::string& input : inputs) {
      (void)engine.RankCandidates(input);
      (void)engine.DefaultCommit(input);
    }
    (void)engine.RecordUserWord("漢字", "kanji");
  });
  std::printf("deepest stack use: %zu bytes of %zu\n", used, kWorkerStackBytes);
  // Half the stack, leaving room for the pipe code and for future growth.
  EXPECT_LT(used, kWorkerStackBytes / 2);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace TavioIME
