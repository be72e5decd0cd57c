#ifndef TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_IMAGE_H_
#define TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_IMAGE_H_

// The prebuilt system dictionary: one flat, position-independent image of
// the seven reading maps, the three merged indexes with their posting lists
// and the symbol catalogue, written at build time by
// tools/dictionary_image from a SystemDictionary built from the texts, and
// linked into the executables as read-only data. Opening it checks the
// header and sets up views; nothing is parsed or copied, so its pages are
// shared and paged in as lookups touch them.
//
// Layout (little-endian, every offset and size in bytes):
//  - header: magic "TAVIODIC", version, section count, image size, a probe
//    of hash_text (the reading maps' hash tables were filled with it), the
//    FNV-1a checksum of everything after the section table, and the FNV-1a
//    checksum of the header (this field zero) and the section table;
//  - section table: offset and size of each section, in a fixed order;
//  - sections, each 8-byte aligned: the text arena (every reading and word
//    once, the readings first), the entry pool (the lists of every reading
//    map, one after another, and the record lists that no map holds
//    exactly), then per reading map its readings, list offsets into the
//    pool, hash slots (StringIdTable's compact form) and flags (readings
//    sorted, the slots' id bits); per merged index its records (in posting
//    order, each with the start of its list in the pool), its words, the
//    keys, offsets and positions of its four posting maps (a pair
//    posting's position carries its record's pair_filter in the bits that
//    the record count leaves free) and that number of position bits (0:
//    plain positions); then the catalogue entries, the lattice model's index of
//    its own words (opaque bytes here, written and read by the model) and the
//    table of class pairs (the model's identity, then the pairs) that the
//    entries of sources 1-3 index with the lattice classes and cost of their
//    words. Texts are FlatText / FlatEntry offsets into the arena, so the image
//    holds no pointers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/system_dictionary.h"

namespace TavioIME {

inline constexpr uint32_t kDictionaryImageVersion = 4;

// One entry of the symbol catalogue to store, in catalogue order.
struct ImageCatalogueEntry {
  std::string_view word;
  uint32_t score = 0;
  MatchKind match_kind = MatchKind::Exact;
  EntryCategory category = EntryCategory::General;
  uint8_t symbol_class = 0;
};

// The lattice classes and cost of a word under its reading.
struct ImageWordClasses {
  uint16_t left = 0;
  uint16_t right = 0;
  int32_t cost = 0;
};

// What the image keeps of the lattice model linked beside it.
struct ImageLatticeModel {
  // LatticeModel::BuildExtrasIndex of the model (may be empty).
  std::string_view extras_index;
  // LatticeModel::identity of the model.
  uint64_t identity = 0;
  // The model's classes of a word under its reading (LatticeModel::find),
  // nothing when it does not list the word; stored beside the entries of
  // sources 1-3. Unset: none stored.
  std::function<std::optional<ImageWordClasses>(std::string_view reading,
                                                std::string_view word)>
      classes_of;
};

// The image of `dictionary` (built from texts, not itself a view),
// `catalogue` and what it keeps of the lattice model. The same input always
// gives the same bytes. Empty when a text does not fit the layout (a word,
// or an indexed reading, of more than 65535 bytes, or a reading of more
// than 65535 entries).
[[nodiscard]] std::string write_dictionary_image(
    const SystemDictionary& dictionary,
    std::span<const ImageCatalogueEntry> catalogue,
    const ImageLatticeModel& lattice_model);

enum class ImageError {
  None = 0,
  TooSmall,           // shorter than the header and section table
  Misaligned,         // not 8-byte aligned in memory
  BadMagic,           // not a dictionary image
  BadVersion,         // written by another version of the tool
  BadSize,            // the header's size is not the image's
  BadHeaderChecksum,  // header or section table damaged
  HashMismatch,       // the hash tables were filled with another hash
  BadSection,         // a section outside the image or of the wrong shape
};
[[nodiscard]] std::string_view image_error_text(ImageError error);

// Checks the header of `image` (not its body: that would read every page)
// and fills `out` with views into it. `image` must outlive `out` and
// everything taken from it. On failure `out` is left unchanged.
[[nodiscard]] ImageError open_dictionary_image(std::span<const char> image,
                                               SystemDictionary* out);

// Sections of `image` (whose header open_dictionary_image accepted) that
// lookups read a few bytes at a time at thousands of places all over them,
// yet leave most of their pages unread: the reading maps' readings and list
// offsets, the pair postings of the general and proper-noun indexes and the
// lattice model's index.
[[nodiscard]] std::vector<std::span<const char>> sparse_image_sections(
    std::span<const char> image);

// True when the body of a well-formed image matches its checksum (reads
// the whole image; for tests and the tool).
[[nodiscard]] bool dictionary_image_body_intact(std::span<const char> image);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_IMAGE_H_
