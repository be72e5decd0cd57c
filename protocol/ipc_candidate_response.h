#ifndef TAVIOIME_PROTOCOL_IPC_CANDIDATE_RESPONSE_H_
#define TAVIOIME_PROTOCOL_IPC_CANDIDATE_RESPONSE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace TavioIME {

// What every client exchange with the service yields. Failures are values:
// ok stays false and errorCode/errorMessage say why (a Windows error code and
// UTF-8 text).
struct IpcCandidateResponse {
  bool ok = false;
  std::vector<std::u16string> candidates;  // at most five, never empty texts
  uint16_t pageCount = 1;
  double elapsedMs = 0;  // wall time of the whole send
  uint32_t errorCode = 0;
  std::string errorMessage;
};

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_IPC_CANDIDATE_RESPONSE_H_
