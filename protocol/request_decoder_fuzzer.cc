// Feeds arbitrary bytes to the service's request decoding: the first nine
// bytes are the header, the rest the payload as the pipe server hands it over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TavioIME;
  if (size < kRequestHeaderSize) return 0;
  unsigned char raw[kRequestHeaderSize];
  for (size_t i = 0; i < kRequestHeaderSize; ++i) raw[i] = data[i];
  const RequestHeader header = ParseRequestHeader(raw);
  const std::string_view payload(reinterpret_cast<const char*>(data) + 9,
                                 size - kRequestHeaderSize);
  const RequestDecodeResult result = DecodeRequest(header, payload);
  if (result.outcome == RequestDecodeResult::Outcome::Ok) {
    if (result.request.payload.size() > kMaxRequestPayload) std::abort();
    (void)ParseSettingsPayload(result.request.payload);
  }
  return 0;
}
