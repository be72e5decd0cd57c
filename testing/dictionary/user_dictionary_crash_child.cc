// Helper of user_dictionary_crash_test: records uses in a loop and writes
// one line "<n>\n" to standard output after each acknowledged recording, so
// that the test, which kills this process at a random moment, knows which
// uses must have survived.
//
// Usage: user_dictionary_crash_child <directory> <compaction threshold>
//            <first use number> [<uses>]
// Runs until killed, or for <uses> recordings. Exit status 2 when a
// recording is refused.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_crash_pairs.h"

namespace {

void write_all(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(3);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  uint64_t threshold = std::strtoull(argv[2], nullptr, 10);
  uint64_t first = std::strtoull(argv[3], nullptr, 10);
  uint64_t uses = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : UINT64_MAX;
  TavioIME::UserDictionaryStore store(
      TavioIME::open_user_dictionary_directory(argv[1]), threshold);
  write_all("ready\n");
  for (uint64_t n = first; n - first < uses; ++n) {
    TavioIME::CrashPair pair = TavioIME::crash_pair(n);
    if (!store.record(pair.word, pair.reading)) return 2;
    write_all(std::to_string(n) + "\n");
  }
  return 0;
}
