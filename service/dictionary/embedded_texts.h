#ifndef TAVIOIME_SERVICE_DICTIONARY_EMBEDDED_TEXTS_H_
#define TAVIOIME_SERVICE_DICTIONARY_EMBEDDED_TEXTS_H_

// The dictionary texts linked into the executable (generated table, see
// system_dictionary.cmake). The bytes live for the whole process.

namespace TavioIME {

struct EmbeddedText {
  int source;         // 1-7; 0 ends the table
  const char* begin;  // UTF-8 bytes of the text
  const char* end;    // one past the last byte
};

extern const EmbeddedText kEmbeddedTexts[];

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_EMBEDDED_TEXTS_H_
