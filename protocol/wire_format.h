#ifndef TAVIOIME_PROTOCOL_WIRE_FORMAT_H_
#define TAVIOIME_PROTOCOL_WIRE_FORMAT_H_

// Frames on the service pipe. Integers are little-endian; text is UTF-8
// without terminator or byte-order mark; all lengths are in bytes.
//
// Request:  type u8 | argument u32 | payloadLength u32 | payload
// Response: status u8 | candidateCount u8 | pageCount u16 | payloadLength u32
//           | payload

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/input_state.h"
#include "protocol/ipc_candidate_response.h"

namespace TavioIME {

enum class RequestType : uint8_t {
  Candidates = 1,
  Selection = 2,
  Settings = 3,
  DefaultCommit = 4,
  WordRegistration = 5,
};

enum class ResponseStatus : uint8_t {
  Ok = 0,
  BadRequest = 1,       // payload is a message
  UnsupportedType = 2,  // payload is "unsupported request type"
  InternalError = 3,    // payload is a message
};

inline constexpr size_t kRequestHeaderSize = 9;
inline constexpr size_t kResponseHeaderSize = 8;
inline constexpr uint32_t kMaxRequestPayload = 4096;
inline constexpr uint32_t kMaxResponsePayload = 65536;
inline constexpr size_t kMaxCandidateTextBytes = 65535;
// Every candidate reply is one page of the list: the page size.
inline constexpr size_t kCandidatesPerReply = 5;
inline constexpr uint64_t kMaxPageCount = 65535;

// Windows error codes the clients report.
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorUnhandledException = 574;

// Service texts.
inline constexpr std::string_view kInputLengthExceedsLimit =
    "input length exceeds limit";
inline constexpr std::string_view kRequestPayloadLengthMismatch =
    "request payload length mismatch";
inline constexpr std::string_view kRequestPayloadNotUtf8 =
    "request payload is not valid UTF-8";
inline constexpr std::string_view kUnsupportedRequestType =
    "unsupported request type";
inline constexpr std::string_view kSettingsPayloadInvalid =
    "settings payload is invalid";
inline constexpr std::string_view kSettingsValueOutOfRange =
    "settings value is out of range";
inline constexpr std::string_view kCandidateTextTooLong =
    "candidate text is too long";
inline constexpr std::string_view kTooManyCandidatePages =
    "too many candidate pages";
inline constexpr std::string_view kResponsePayloadTooLong =
    "response payload is too long";

// ---- Service side ----

struct RequestHeader {
  uint8_t type = 0;
  uint32_t argument = 0;
  uint32_t payloadLength = 0;
};

// Reads the fixed 9-byte request header (no checks; see DecodeRequest).
[[nodiscard]] RequestHeader ParseRequestHeader(
    const unsigned char (&bytes)[kRequestHeaderSize]);

struct DecodedRequest {
  uint8_t type = 0;
  uint32_t argument = 0;
  std::string payload;  // valid UTF-8, at most 4096 bytes
};

struct RequestDecodeResult {
  enum class Outcome {
    Ok,
    // Answer with an error reply (status 1 and `message`).
    Rejected,
    // The payload handed over does not match the header; the connection
    // must end without a response.
    LengthMismatch,
  };
  Outcome outcome = Outcome::Ok;
  DecodedRequest request;
  std::string_view message;
};

// The service's checks in order: announced length above 4096, payload size
// different from the header, strict UTF-8. The type is not examined here.
[[nodiscard]] RequestDecodeResult DecodeRequest(const RequestHeader& header,
                                                std::string_view payload);

// A candidate reply of exactly five entries (missing ones empty). When the
// texts or page count cannot be encoded, returns the status-3 error reply
// with the encoder's text instead. A page count of 0 is sent as 1.
[[nodiscard]] std::string EncodeCandidateReply(
    const std::vector<std::string>& texts, uint64_t page_count);

// A bare response header with the given fields, exactly as written; the
// encoders below use it, and tests and fake servers build malformed frames
// with it.
[[nodiscard]] std::string EncodeResponseHeader(uint8_t status,
                                               uint8_t candidate_count,
                                               uint16_t page_count,
                                               uint32_t payload_length);

// The 8 bytes 00 00 01 00 00 00 00 00.
[[nodiscard]] std::string EncodeAcknowledgement();

[[nodiscard]] std::string EncodeErrorReply(ResponseStatus status,
                                           std::string_view message);

struct SettingsParseResult {
  bool ok = false;
  InputState state;
  std::string_view
      error;  // kSettingsPayloadInvalid or kSettingsValueOutOfRange
};

// Five (or the first three) TAB-separated unsigned decimals, each 0 to 255
// with an optional leading '+', then range-checked.
[[nodiscard]] SettingsParseResult ParseSettingsPayload(
    std::string_view payload);

// ---- Client side ----

struct ResponseHeader {
  uint8_t status = 0;
  uint8_t candidateCount = 0;
  uint16_t pageCount = 0;
  uint32_t payloadLength = 0;
};

// Reads the fixed 8-byte response header (no checks; see DecodeResponse).
// A client checks payloadLength against kMaxResponsePayload before reading
// the payload.
[[nodiscard]] ResponseHeader ParseResponseHeader(
    const char (&bytes)[kResponseHeaderSize]);

// The request frame; the caller has already refused payloads above 4096.
[[nodiscard]] std::string EncodeRequest(RequestType type,
                                        std::string_view payload,
                                        uint32_t argument);

// Decodes a complete response (header and payload as read) into *out:
// ok, candidates (UTF-16), pageCount; on failure errorCode 13 and the
// decoder's text or the service's message. elapsedMs is left alone.
void DecodeResponse(std::string_view bytes, IpcCandidateResponse* out);

// reading TAB word, or nothing when either is empty or holds a TAB.
[[nodiscard]] std::optional<std::string> BuildSelectionPayload(
    std::string_view reading, std::string_view word);

// "%d\t%d\t%d\t%d\t%d" of the five fields.
[[nodiscard]] std::string BuildSettingsPayload(const InputState& state);

struct PayloadResult {
  bool ok = false;
  std::string payload;
  uint32_t errorCode = 0;
  std::string_view errorMessage;
};

// reading TAB word for a word registration: refused with 87 when either is
// empty or holds TAB, CR or LF; with 13 when longer than 4096 bytes.
[[nodiscard]] PayloadResult BuildWordRegistrationPayload(
    std::string_view reading, std::string_view word);

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_WIRE_FORMAT_H_
