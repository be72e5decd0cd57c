/*
 * Turns the bytes of one client into requests and answers them in order. ServeConnection reads a
 * fixed-size header, then the payload length it announces, both through TimedRead, hands the
 * decoded request to the dispatcher and sends the reply with WriteAll before it reads again. Both
 * reads report through one ReadFailure, which decides between leaving silently and replying with
 * its text. The loop's own variables start afresh for each request.
 */
#include "service/host/pipe_connection.h"

#include <string>

#include "protocol/wire_format.h"

namespace TavioIME {
namespace {

// Carries timed_out over because EndsConnection() depends on it: with the flag set the client gets
// no reply, without it the message is sent back.
ReadFailure SystemFailure(const PipeStatus& status) {
  ReadFailure failure;
  failure.kind = ReadFailure::Kind::SystemError;
  failure.timed_out = status.timed_out;
  failure.message = status.message;
  return failure;
}

ReadFailure Failure(ReadFailure::Kind kind, std::string_view message) {
  ReadFailure failure;
  failure.kind = kind;
  failure.message = std::string(message);
  return failure;
}

}  // namespace

ReadFailure TimedRead(ClientPipe& pipe, char* buffer, size_t size) {
  size_t received = 0;
  while (received < size) {
    const size_t missing = size - received;
    const auto start = pipe.Now();
    // Polling instead of a blocking read bounds every wait for a client to
    // the window without overlapped I/O.
    for (;;) {
      size_t available = 0;
      PipeStatus peeked = pipe.Peek(&available);
      if (!peeked.ok) return SystemFailure(peeked);
      if (available >= missing) break;
      // Tested after the peek, so bytes that are there at exactly 250 ms still count. Partial data
      // does not extend the window: with 4 of 9 bytes waiting, `start` stays where it was.
      if (pipe.Now() - start >= kFramedReadWindow) {
        return Failure(ReadFailure::Kind::TimedOut, kReadTimedOut);
      }
      pipe.SleepPollInterval();
    }
    size_t read = 0;
    PipeStatus status = pipe.Read(buffer + received, missing, &read);
    if (!status.ok) return SystemFailure(status);
    if (read == 0) return Failure(ReadFailure::Kind::Closed, kPipeClosed);
    received += read;
  }
  return ReadFailure{};
}

PipeStatus WriteAll(ClientPipe& pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t written = 0;
    PipeStatus status = pipe.Write(bytes.data(), bytes.size(), &written);
    if (!status.ok) return status;
    // A successful write of nothing would leave `bytes` unchanged and the loop could spin forever,
    // so it counts as a failure.
    if (written == 0) {
      PipeStatus zero;
      zero.ok = false;
      zero.message = std::string(kWriteReturnedZero);
      return zero;
    }
    // Clamped because remove_prefix past the end is undefined behaviour.
    bytes.remove_prefix(written < bytes.size() ? written : bytes.size());
  }
  return PipeStatus{};
}

ConnectionEnd ServeConnection(ClientPipe& pipe, RequestDispatcher& dispatcher) {
  for (;;) {
    std::string response;
    bool leave_after_response = false;

    unsigned char header_bytes[kRequestHeaderSize] = {};
    ReadFailure failure = TimedRead(pipe, reinterpret_cast<char*>(header_bytes),
                                    sizeof header_bytes);
    if (!failure.failed()) {
      const RequestHeader header = ParseRequestHeader(header_bytes);
      if (header.payloadLength > kMaxRequestPayload) {
        // Checked before anything is allocated or read.
        response = EncodeErrorReply(ResponseStatus::BadRequest,
                                    kInputLengthExceedsLimit);
        leave_after_response = true;
      } else {
        std::string payload(header.payloadLength, '\0');
        failure = TimedRead(pipe, payload.data(), payload.size());
        if (!failure.failed()) {
          RequestDecodeResult decoded = DecodeRequest(header, payload);
          switch (decoded.outcome) {
            case RequestDecodeResult::Outcome::Ok:
              response = dispatcher.Dispatch(decoded.request);
              break;
            case RequestDecodeResult::Outcome::Rejected:
              response =
                  EncodeErrorReply(ResponseStatus::BadRequest, decoded.message);
              break;
            case RequestDecodeResult::Outcome::LengthMismatch:
              return ConnectionEnd{};
          }
        }
      }
    }
    // Reached after a failed header read or a failed payload read alike; an oversize header leaves
    // `failure` unset and goes straight to the write.
    if (failure.failed()) {
      if (failure.EndsConnection()) return ConnectionEnd{};
      response = EncodeErrorReply(ResponseStatus::BadRequest, failure.message);
    }

    PipeStatus written = WriteAll(pipe, response);
    if (!written.ok) {
      return ConnectionEnd{ConnectionEnd::Kind::WriteFailed,
                           std::move(written.message)};
    }
    if (leave_after_response) return ConnectionEnd{};
  }
}

}  // namespace TavioIME
