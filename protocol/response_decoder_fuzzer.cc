// Feeds arbitrary bytes to the clients' response decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TavioIME;
  IpcCandidateResponse response;
  DecodeResponse(std::string_view(reinterpret_cast<const char*>(data), size),
                 &response);
  // Whatever the bytes were, the response must keep these promises: a bounded candidate count, no
  // error code beside ok, no empty text. Aborting makes the fuzzer report the input as a crash.
  if (response.candidates.size() > kCandidatesPerReply) std::abort();
  if (response.ok && response.errorCode != 0) std::abort();
  for (const std::u16string& text : response.candidates) {
    if (text.empty()) std::abort();
  }
  return 0;
}
