/*
 * Builds and reads the byte frames exchanged by the service and its clients. On the service side a
 * header is parsed first, DecodeRequest then checks it against the payload, and the reply encoders
 * put a header from EncodeResponseHeader in front of their body. On the client side the Build
 * functions make payloads for EncodeRequest, and DecodeResponse turns a whole reply into
 * candidates or an error. Integers are taken apart and put together byte by byte, so the result
 * does not depend on the machine's byte order or alignment.
 */
#include "protocol/wire_format.h"

#include <cstdio>

#include "protocol/numbers.h"
#include "protocol/utf.h"

namespace TavioIME {
namespace {

constexpr std::string_view kResponseTooShort =
    "response is shorter than fixed header";
constexpr std::string_view kCandidateCountExceedsLimit =
    "response candidate count exceeds limit";
constexpr std::string_view kResponseLengthMismatch =
    "response payload length mismatch";
constexpr std::string_view kEntryExceedsPayload =
    "candidate entry exceeds response payload";
constexpr std::string_view kCandidateNotUtf8 = "candidate is not valid UTF-8";
constexpr std::string_view kTrailingBytes = "response contains trailing bytes";
constexpr std::string_view kRegistrationInvalid =
    "word registration payload is invalid";
constexpr std::string_view kRegistrationTooLong =
    "word registration payload exceeds limit";

// Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit. 02 00 00 00 reads as 2.
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void AppendU16(uint16_t value, std::string* out) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

void AppendU32(uint32_t value, std::string* out) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// 0 to 255: an optional '+', then one or more ASCII digits.
bool ParseSettingsField(std::string_view field, uint32_t* value) {
  const std::optional<uint64_t> parsed = ParseDecimal(field, 255);
  if (!parsed) return false;
  *value = static_cast<uint32_t>(*parsed);
  return true;
}

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

std::string EncodeResponseHeader(uint8_t status, uint8_t candidate_count,
                                 uint16_t page_count, uint32_t payload_length) {
  // The order of the appends is the wire layout: 1 + 1 + 2 + 4 = 8 bytes.
  std::string header;
  header.reserve(kResponseHeaderSize);
  header.push_back(static_cast<char>(status));
  header.push_back(static_cast<char>(candidate_count));
  AppendU16(page_count, &header);
  AppendU32(payload_length, &header);
  return header;
}

RequestHeader ParseRequestHeader(
    const unsigned char (&bytes)[kRequestHeaderSize]) {
  RequestHeader header;
  header.type = bytes[0];
  header.argument = ReadU32(bytes + 1);
  header.payloadLength = ReadU32(bytes + 5);
  return header;
}

ResponseHeader ParseResponseHeader(const char (&bytes)[kResponseHeaderSize]) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  ResponseHeader header;
  header.status = b[0];
  header.candidateCount = b[1];
  header.pageCount = static_cast<uint16_t>(b[2] | b[3] << 8);
  header.payloadLength = ReadU32(b + 4);
  return header;
}

RequestDecodeResult DecodeRequest(const RequestHeader& header,
                                  std::string_view payload) {
  RequestDecodeResult result;
  // This goes before the size comparison, so an oversized announcement is answered with an error
  // reply whatever payload was handed over.
  if (header.payloadLength > kMaxRequestPayload) {
    result.outcome = RequestDecodeResult::Outcome::Rejected;
    result.message = kInputLengthExceedsLimit;
    return result;
  }
  if (payload.size() != header.payloadLength) {
    result.outcome = RequestDecodeResult::Outcome::LengthMismatch;
    result.message = kRequestPayloadLengthMismatch;
    return result;
  }
  if (!IsValidUtf8(payload)) {
    result.outcome = RequestDecodeResult::Outcome::Rejected;
    result.message = kRequestPayloadNotUtf8;
    return result;
  }
  result.request.type = header.type;
  result.request.argument = header.argument;
  // Copies the bytes, so the decoded request stays valid after the caller reuses its buffer.
  result.request.payload.assign(payload);
  return result;
}

std::string EncodeCandidateReply(const std::vector<std::string>& texts,
                                 uint64_t page_count) {
  // The checks come before the first byte is written, so a failure gives a complete error reply
  // and not a half-built frame. Texts after the fifth are not looked at, not even for their
  // length.
  uint64_t payload_size = 0;
  for (size_t i = 0; i < kCandidatesPerReply; ++i) {
    const size_t length = i < texts.size() ? texts[i].size() : 0;
    if (length > kMaxCandidateTextBytes) {
      return EncodeErrorReply(ResponseStatus::InternalError,
                              kCandidateTextTooLong);
    }
    // Two bytes of length go with each entry, also an empty one: the texts x, empty and yz give 5
    // * 2 + 3 = 13.
    payload_size += 2 + length;
  }
  // Five entries of at most 65,535 bytes can never reach 2^32 bytes, but the
  // limit belongs to the frame, so it is checked where the frame is built.
  if (payload_size > UINT32_MAX) {
    return EncodeErrorReply(ResponseStatus::InternalError,
                            kResponsePayloadTooLong);
  }
  if (page_count > kMaxPageCount) {
    return EncodeErrorReply(ResponseStatus::InternalError,
                            kTooManyCandidatePages);
  }
  if (page_count == 0) page_count = 1;
  std::string frame = EncodeResponseHeader(
      static_cast<uint8_t>(ResponseStatus::Ok),
      static_cast<uint8_t>(kCandidatesPerReply),
      static_cast<uint16_t>(page_count), static_cast<uint32_t>(payload_size));
  frame.reserve(kResponseHeaderSize + static_cast<size_t>(payload_size));
  for (size_t i = 0; i < kCandidatesPerReply; ++i) {
    const std::string_view text =
        i < texts.size() ? std::string_view(texts[i]) : std::string_view();
    AppendU16(static_cast<uint16_t>(text.size()), &frame);
    frame.append(text);
  }
  return frame;
}

std::string EncodeAcknowledgement() {
  return EncodeResponseHeader(static_cast<uint8_t>(ResponseStatus::Ok), 0, 1,
                              0);
}

std::string EncodeErrorReply(ResponseStatus status, std::string_view message) {
  std::string frame =
      EncodeResponseHeader(static_cast<uint8_t>(status), 0, 0,
                           static_cast<uint32_t>(message.size()));
  frame.append(message);
  return frame;
}

SettingsParseResult ParseSettingsPayload(std::string_view payload) {
  SettingsParseResult result;
  // With three fields the last two stay 0, which passes the range check below and becomes their
  // value in the state.
  uint32_t values[5] = {0, 0, 0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t tab = payload.find('\t', start);
    const std::string_view field = payload.substr(
        start,
        tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // The count is tested first: with a sixth field, &values[count] would otherwise point past the
    // array. An empty field fails to parse, so an empty payload and a trailing TAB are refused
    // here.
    if (count == 5 || !ParseSettingsField(field, &values[count])) {
      result.error = kSettingsPayloadInvalid;
      return result;
    }
    ++count;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != 5 && count != 3) {
    result.error = kSettingsPayloadInvalid;
    return result;
  }
  // A value such as 3 in the first field parses, since it is at most 255, and gets the out of
  // range text instead of the invalid one.
  if (values[0] > 2 || values[1] > 1 || values[2] > 1 || values[3] > 1 ||
      values[4] > 1) {
    result.error = kSettingsValueOutOfRange;
    return result;
  }
  result.ok = true;
  result.state.inputMode = static_cast<int32_t>(values[0]);
  result.state.fullWidth = static_cast<int32_t>(values[1]);
  result.state.keyboardLayout = static_cast<int32_t>(values[2]);
  result.state.punctuationStyle = static_cast<int32_t>(values[3]);
  result.state.upperCase = static_cast<int32_t>(values[4]);
  return result;
}

std::string EncodeRequest(RequestType type, std::string_view payload,
                          uint32_t argument) {
  std::string frame;
  frame.reserve(kRequestHeaderSize + payload.size());
  frame.push_back(static_cast<char>(type));
  AppendU32(argument, &frame);
  AppendU32(static_cast<uint32_t>(payload.size()), &frame);
  frame.append(payload);
  return frame;
}

void DecodeResponse(std::string_view bytes, IpcCandidateResponse* out) {
  // pageCount is not reset here. It is set only after the candidate count check, so an earlier
  // failure leaves the caller's value, while later failures keep the one from the header.
  out->ok = false;
  out->candidates.clear();
  const auto fail = [out](std::string_view message) {
    out->ok = false;
    out->errorCode = kErrorInvalidData;
    out->errorMessage.assign(message);
  };
  // Must come first: the cast below reads eight bytes, and the later subtraction of the header
  // size would wrap on shorter input.
  if (bytes.size() < kResponseHeaderSize) return fail(kResponseTooShort);
  const ResponseHeader header = ParseResponseHeader(
      *reinterpret_cast<const char(*)[kResponseHeaderSize]>(bytes.data()));
  const uint8_t status = header.status;
  const uint8_t candidate_count = header.candidateCount;
  if (candidate_count > kCandidatesPerReply) {
    return fail(kCandidateCountExceedsLimit);
  }
  out->pageCount = header.pageCount;
  const uint32_t payload_length = header.payloadLength;
  if (bytes.size() - kResponseHeaderSize != payload_length) {
    return fail(kResponseLengthMismatch);
  }
  const std::string_view payload = bytes.substr(kResponseHeaderSize);
  // For any status but Ok the payload is the service's message. It is passed on as it came,
  // without a UTF-8 check.
  if (status != static_cast<uint8_t>(ResponseStatus::Ok)) {
    return fail(payload);
  }
  size_t pos = 0;
  for (uint8_t i = 0; i < candidate_count; ++i) {
    // The count is an upper limit, so entries may end early. Fewer than two bytes cannot hold a
    // length; a single leftover byte ends the loop here and is reported as trailing below.
    if (payload.size() - pos < 2) break;
    const size_t length = static_cast<unsigned char>(payload[pos]) |
                          static_cast<unsigned char>(payload[pos + 1]) << 8;
    pos += 2;
    if (payload.size() - pos < length) {
      // Drops entries already decoded, so a failed response has no candidates.
      out->candidates.clear();
      return fail(kEntryExceedsPayload);
    }
    // Empty entries are not stored, so an index in candidates can differ from the entry's place in
    // the frame: an empty entry followed by x gives x at index 0.
    if (length > 0) {
      std::u16string text;
      if (!Utf8ToUtf16(payload.substr(pos, length), &text)) {
        out->candidates.clear();
        return fail(kCandidateNotUtf8);
      }
      out->candidates.push_back(std::move(text));
    }
    pos += length;
  }
  if (pos != payload.size()) {
    out->candidates.clear();
    return fail(kTrailingBytes);
  }
  out->ok = true;
  out->errorCode = 0;
  out->errorMessage.clear();
}

std::optional<std::string> BuildSelectionPayload(std::string_view reading,
                                                 std::string_view word) {
  // TAB separates the two parts, so one inside either would make the split ambiguous.
  if (reading.empty() || word.empty() || HasAny(reading, "\t") ||
      HasAny(word, "\t")) {
    return std::nullopt;
  }
  std::string payload;
  payload.reserve(reading.size() + 1 + word.size());
  payload.append(reading).append("\t").append(word);
  return payload;
}

std::string BuildSettingsPayload(const InputState& state) {
  // Room for the longest case: five 32-bit ints of up to 11 characters, four TABs and the
  // terminator make 60.
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%d\t%d\t%d\t%d\t%d",
                                   static_cast<int>(state.inputMode),
                                   static_cast<int>(state.fullWidth),
                                   static_cast<int>(state.keyboardLayout),
                                   static_cast<int>(state.punctuationStyle),
                                   static_cast<int>(state.upperCase));
  return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

PayloadResult BuildWordRegistrationPayload(std::string_view reading,
                                           std::string_view word) {
  PayloadResult result;
  if (reading.empty() || word.empty() || HasAny(reading, "\t\r\n") ||
      HasAny(word, "\t\r\n")) {
    result.errorCode = kErrorInvalidParameter;
    result.errorMessage = kRegistrationInvalid;
    return result;
  }
  // The TAB counts too: 2047 + 1 + 2048 = 4096 is accepted, one byte more is refused.
  if (reading.size() + 1 + word.size() > kMaxRequestPayload) {
    result.errorCode = kErrorInvalidData;
    result.errorMessage = kRegistrationTooLong;
    return result;
  }
  result.ok = true;
  result.payload.append(reading).append("\t").append(word);
  return result;
}

}  // namespace TavioIME
