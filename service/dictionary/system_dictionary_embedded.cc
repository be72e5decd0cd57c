// The system dictionary of the running program: the image linked in by the
// build (system_dictionary.cmake), opened once.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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

// Where the image cannot be faulted in page by page, the sections that
// lookups read sparsely are mapped in stretches of this size: about 200
// system calls (0.6-1 ms at start on the development machine) for some
// 1.5 MiB less resident memory over the everyday inputs.
constexpr size_t kSparseStretchBytes = 16 * 1024;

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

#if defined(__linux__)
// The whole pages of `bytes`, [begin, end) (empty when it holds none): a
// page shared with other data keeps the advice of the mapping around it.
struct WholePages {
  uintptr_t page = 0;
  uintptr_t begin = 0;
  uintptr_t end = 0;
};
WholePages whole_pages(std::span<const char> bytes) {
  WholePages pages;
  pages.page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  pages.begin = (reinterpret_cast<uintptr_t>(bytes.data()) + pages.page - 1) &
                ~(pages.page - 1);
  pages.end = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size()) &
              ~(pages.page - 1);
  return pages;
}

// Named here for system headers older than the kernel features.
constexpr int kUserModeFaultsOnly = 1;  // UFFD_USER_MODE_ONLY
constexpr uint64_t kWriteProtectAsync = uint64_t{1} << 15;  // ..._WP_ASYNC

// A userfaultfd that handles nothing itself: write-protection faults in its
// ranges are resolved by the kernel at once. Ranges registered with it keep
// that registration as long as it is open, which is the life of the
// process. -1 where the kernel or the process's rights give none.
int page_fault_registry() {
  static const int fd = [] {
    const int opened = static_cast<int>(
        syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | kUserModeFaultsOnly));
    if (opened < 0) return -1;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = kWriteProtectAsync;
    if (ioctl(opened, UFFDIO_API, &api) != 0) {
      close(opened);
      return -1;
    }
    return opened;
  }();
  return fd;
}
#endif

}  // namespace

bool map_faulted_pages_only(std::span<const char> bytes) {
#if defined(__linux__)
  const auto [page, begin, end] = whole_pages(bytes);
  if (begin >= end) return false;
  const int registry = page_fault_registry();
  if (registry < 0) return false;
  // The kernel maps no pages around a faulting one in a range that a
  // userfaultfd write-protects (each page's protection is settled by its
  // own fault), and asynchronous write protection needs no handler. The
  // data is read-only, so nothing else changes: reads fault their pages in
  // from the page cache as before, one page each.
  uffdio_register range{};
  range.range.start = begin;
  range.range.len = end - begin;
  range.mode = UFFDIO_REGISTER_MODE_WP;
  if (ioctl(registry, UFFDIO_REGISTER, &range) != 0) return false;
  // A page cache that holds the file in 2 MiB folios would still map each
  // whole folio at its first read, in one page-table entry for all of it;
  // not for data that is not mapped in huge pages.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
  return true;
#else
  (void)bytes;
  return false;
#endif
}

void advise_sparse_reads(std::span<const char> bytes, size_t stretch_bytes) {
#if defined(__linux__)
  // Whole pages of the data only.
  const auto [page, begin, end] = whole_pages(bytes);
  const uintptr_t stretch =
      (std::max<uintptr_t>(stretch_bytes, page) + page - 1) & ~(page - 1);
  // A fault on a file page maps the pages around it that the page cache
  // holds (64 KiB, or the whole folio, up to 2 MiB), as far as the mapping
  // reaches, and MADV_RANDOM stops neither. Every other stretch gets
  // MADV_RANDOM, so that neighbouring stretches differ in their flags and
  // stay separate mappings: a fault then maps its own stretch only. The
  // whole range is made MADV_NORMAL first, for data already advised
  // MADV_RANDOM as a part of something larger (the image's sections).
  if (begin >= end) return;
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NORMAL);
  for (uintptr_t at = begin + stretch; at < end; at += 2 * stretch) {
    (void)madvise(reinterpret_cast<void*>(at), std::min(stretch, end - at),
                  MADV_RANDOM);
  }
#else
  (void)bytes;
  (void)stretch_bytes;
#endif
}

const SystemDictionary& system_dictionary() {
  // Never destroyed: pipe workers may still convert while the process exits.
  static const SystemDictionary* const dictionary = [] {
    auto* opened = new SystemDictionary();
    advise_random_access(embedded_dictionary_image());
    // Before the first read: a page read before would still map the block
    // around it.
    const bool page_by_page =
        map_faulted_pages_only(embedded_dictionary_image());
    const ImageError error =
        open_dictionary_image(embedded_dictionary_image(), opened);
    if (error == ImageError::None && !page_by_page) {
      for (const std::span<const char> section :
           sparse_image_sections(embedded_dictionary_image())) {
        advise_sparse_reads(section, kSparseStretchBytes);
      }
    }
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
