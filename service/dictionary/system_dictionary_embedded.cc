// The system dictionary of the running program: the image linked in by the
// build (system_dictionary.cmake), opened once.

#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "service/dictionary/system_dictionary.h"
#include "service/dictionary/system_dictionary_image.h"

extern "C" const char tavio_dictionary_image_begin[];
extern "C" const char tavio_dictionary_image_end[];

namespace TavioIME {

std::span<const char> embedded_dictionary_image() {
  return {tavio_dictionary_image_begin,
          static_cast<size_t>(tavio_dictionary_image_end -
                              tavio_dictionary_image_begin)};
}

namespace {

// Lookups touch the image at random; reading ahead around each touched
// page would only fill memory with pages nobody asked for.
void advise_random_access(std::span<const char> image) {
#if defined(__linux__)
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin =
      reinterpret_cast<uintptr_t>(image.data()) & ~(page - 1);
  const uintptr_t end =
      reinterpret_cast<uintptr_t>(image.data() + image.size());
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_RANDOM);
#else
  (void)image;
#endif
}

}  // namespace

const SystemDictionary& system_dictionary() {
  // Never destroyed: pipe workers may still convert while the process exits.
  static const SystemDictionary* const dictionary = [] {
    auto* opened = new SystemDictionary();
    advise_random_access(embedded_dictionary_image());
    const ImageError error =
        open_dictionary_image(embedded_dictionary_image(), opened);
    if (error != ImageError::None) {
      // Only a broken build gets here; the service still answers (with
      // kana and the user's words) rather than not starting at all.
      const std::string line = "system dictionary unusable: " +
                               std::string(image_error_text(error)) + "\n";
      std::fputs(line.c_str(), stderr);
    }
    return opened;
  }();
  return *dictionary;
}

}  // namespace TavioIME
