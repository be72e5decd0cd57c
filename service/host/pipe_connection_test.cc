/*
 * Checks the connection loop, timed reads and write-all against a pipe that runs on a simulated
 * millisecond clock. A test scripts arrivals, a close or failures on ScriptedPipe, runs the code
 * to its end, then compares results such as the bytes written, how the connection ended or the
 * clock. Time moves only when the code under test sleeps between peeks, so the windows are exact
 * and no real time is waited for. EchoEngine returns its input, which lets expected replies be
 * built from the request text.
 */
#include "service/host/pipe_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/wire_format.h"

namespace TavioIME {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kBrokenPipe = 109;

// The client side of a connection, scripted on a fake clock: bytes arrive at
// given milliseconds after the connection began, the client may close its
// end, and the pipe may fail a peek or limit, refuse or drop writes.
class ScriptedPipe : public ClientPipe {
 public:
  // Calls must come in order of at_ms: Stream() joins the pieces in call order, while Arrived()
  // counts bytes by time, and that count is used as a prefix length of the joined stream.
  void SendAt(int64_t at_ms, std::string bytes) {
    arrivals_.emplace_back(at_ms, std::move(bytes));
  }
  void CloseAt(int64_t at_ms) { close_at_ = at_ms; }
  void FailPeekAt(int64_t at_ms, PipeStatus failure) {
    peek_failures_[at_ms] = std::move(failure);
  }

  PipeStatus Peek(size_t* available) override {
    ++peeks;
    // A scripted failure hits only if a peek happens at exactly that millisecond, and it takes
    // precedence over arrivals and the close. It is erased once reported, so the next peek at the
    // same time works normally.
    auto failure = peek_failures_.find(now_ms);
    if (failure != peek_failures_.end()) {
      PipeStatus status = failure->second;
      peek_failures_.erase(failure);
      return status;
    }
    *available = Arrived() - consumed_;
    // A closed pipe still hands out the bytes not yet consumed; the close shows only once they are
    // gone.
    if (*available == 0 && Closed()) return Broken();
    return PipeStatus{};
  }

  PipeStatus Read(char* buffer, size_t size, size_t* read) override {
    ++reads;
    const std::string waiting =
        Stream().substr(consumed_, Arrived() - consumed_);
    *read = std::min({size, waiting.size(), max_read});
    std::copy_n(waiting.data(), *read, buffer);
    consumed_ += *read;
    return PipeStatus{};
  }

  PipeStatus Write(const char* data, size_t size, size_t* written) override {
    if (Closed()) return Broken();
    if (write_failure) return *write_failure;
    *written = std::min(size, max_write);
    written_.append(data, *written);
    responses_at.push_back(now_ms);
    return PipeStatus{};
  }

  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::time_point(milliseconds(now_ms));
  }
  // The only place the pipe's own clock advances: one sleep is one millisecond, so waiting out the
  // 250 ms window takes 250 sleeps.
  void SleepPollInterval() override { ++now_ms; }

  const std::string& written() const { return written_; }
  size_t consumed() const { return consumed_; }

  int64_t now_ms = 0;
  size_t max_read = SIZE_MAX;
  size_t max_write = SIZE_MAX;
  std::optional<PipeStatus> write_failure;
  int peeks = 0;
  int reads = 0;
  std::vector<int64_t> responses_at;

 private:
  bool Closed() const { return close_at_ >= 0 && now_ms >= close_at_; }
  static PipeStatus Broken() {
    return PipeStatus{false, false, kBrokenPipe, "The pipe has been ended."};
  }
  std::string Stream() const {
    std::string all;
    for (const auto& [at, bytes] : arrivals_) all += bytes;
    return all;
  }
  size_t Arrived() const {
    size_t count = 0;
    for (const auto& [at, bytes] : arrivals_) {
      if (at <= now_ms) count += bytes.size();
    }
    return count;
  }

  std::vector<std::pair<int64_t, std::string>> arrivals_;
  std::map<int64_t, PipeStatus> peek_failures_;
  int64_t close_at_ = -1;
  size_t consumed_ = 0;
  std::string written_;
};

// Answers every conversion with the typed text.
class EchoEngine : public ConversionEngine {
 public:
  std::vector<std::string> RankCandidates(std::string_view text) override {
    return {std::string(text)};
  }
  std::string DefaultCommit(std::string_view text) override {
    return std::string(text);
  }
  bool RecordUserWord(std::string_view, std::string_view) override {
    return true;
  }
};

// Builds the 9-byte header by hand, so a test can announce a length that need not match what
// follows: the type byte, then argument and length, each with its lowest byte first. Length 2
// becomes 02 00 00 00.
std::string Header(uint8_t type, uint32_t argument, uint32_t length) {
  std::string out(1, static_cast<char>(type));
  for (uint32_t value : {argument, length}) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return out;
}

std::string Candidates(std::string_view text) {
  return EncodeRequest(RequestType::Candidates, text, 0);
}

std::string Reply(std::string_view text) {
  return EncodeCandidateReply({std::string(text)}, 1);
}

std::string BadRequest(std::string_view message) {
  return EncodeErrorReply(ResponseStatus::BadRequest, message);
}

class ServeConnectionTest : public ::testing::Test {
 protected:
  ConnectionEnd Serve() { return ServeConnection(pipe_, dispatcher_); }

  ScriptedPipe pipe_;
  EchoEngine engine_;
  RequestDispatcher dispatcher_{engine_};
};

TEST_F(ServeConnectionTest, AnswersEachRequestInTurnUntilTheClientLeaves) {
  struct Case {
    const char* name;
    std::string request;
    std::string response;
  };
  // The UnsupportedType status has to come from the dispatcher, since ServeConnection itself
  // builds only BadRequest replies. A rejected payload is still read in full, so the next request
  // starts on a header.
  const Case cases[] = {
      {"candidates", Candidates("かな"), Reply("かな")},
      {"empty payload", Header(1, 0, 0), Reply("")},
      {"unknown type", EncodeRequest(static_cast<RequestType>(9), "x", 0),
       EncodeErrorReply(ResponseStatus::UnsupportedType,
                        kUnsupportedRequestType)},
      {"invalid UTF-8", Header(1, 0, 2) + "\xC0\xAF",
       BadRequest(kRequestPayloadNotUtf8)},
      {"settings out of range",
       EncodeRequest(RequestType::Settings, "3\t0\t0", 0),
       BadRequest(kSettingsValueOutOfRange)},
      {"largest payload", Candidates(std::string(kMaxRequestPayload, 'a')),
       Reply(std::string(kMaxRequestPayload, 'a'))},
  };
  std::string expected;
  int64_t at = 0;
  for (const Case& c : cases) {
    pipe_.SendAt(at, c.request);
    expected += c.response;
    // 100 ms stays inside the 250 ms window for the next header. The six requests arrive at 0 to
    // 500 ms and the close comes at 600.
    at += 100;
  }
  pipe_.CloseAt(at);

  // The close shows as a failed peek; its error reply cannot be written.
  const ConnectionEnd end = Serve();
  EXPECT_EQ(end.kind, ConnectionEnd::Kind::WriteFailed);
  EXPECT_EQ(end.error, "The pipe has been ended.");
  EXPECT_EQ(pipe_.written(), expected);
}

TEST_F(ServeConnectionTest, ReadWindowRules) {
  const std::string request = Candidates("a");
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> sends;
    int responses;
    int64_t left_at;
  };
  // left_at is the start of the read that timed out plus 250. In the late-header case the header
  // is in at 200 and the payload at 400, so the wait for another header ends at 400 + 250 = 650.
  const Case cases[] = {
      {"silent client", {}, 0, 250},
      {"next request 100 ms after the response",
       {{0, request}, {100, request}},
       2,
       350},
      {"next request 300 ms after the response",
       {{0, request}, {300, request}},
       1,
       250},
      {"header in two parts 100 ms apart",
       {{0, request.substr(0, 4)}, {100, request.substr(4)}},
       1,
       350},
      {"header in two parts 300 ms apart",
       {{0, request.substr(0, 4)}, {300, request.substr(4)}},
       0,
       250},
      // The payload has a window of its own, starting when the header is in.
      {"payload 200 ms after a late header",
       {{200, request.substr(0, 9)}, {400, request.substr(9)}},
       1,
       650},
      {"payload 300 ms after the header",
       {{0, request.substr(0, 9)}, {300, request.substr(9)}},
       0,
       250},
      {"half a header, then silence", {{0, request.substr(0, 4)}}, 0, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPipe pipe;
    for (const auto& [at, bytes] : c.sends) pipe.SendAt(at, bytes);
    const ConnectionEnd end = ServeConnection(pipe, dispatcher_);
    EXPECT_EQ(end.kind, ConnectionEnd::Kind::Leave);
    EXPECT_EQ(pipe.now_ms, c.left_at);
    std::string expected;
    for (int i = 0; i < c.responses; ++i) expected += Reply("a");
    EXPECT_EQ(pipe.written(), expected);
  }
}

TEST_F(ServeConnectionTest, ReadsOnlyOnceAllMissingBytesAreWaiting) {
  const std::string request = Candidates("abc");
  for (size_t i = 0; i < request.size(); ++i) {
    // Byte i arrives at i * 10 ms, so the 9 header bytes are complete at 80 ms and the 3 payload
    // bytes at 110 ms, both inside their windows.
    pipe_.SendAt(static_cast<int64_t>(i) * 10, request.substr(i, 1));
  }
  EXPECT_EQ(Serve().kind, ConnectionEnd::Kind::Leave);
  EXPECT_EQ(pipe_.written(), Reply("abc"));
  EXPECT_EQ(pipe_.reads, 2);  // the header, then the payload
}

TEST_F(ServeConnectionTest, ShortReadsAreCompleted) {
  // The 9 header bytes now take five reads (2, 2, 2, 2, 1) and the 6 payload bytes three, each
  // continuing where the last one stopped.
  pipe_.max_read = 2;
  pipe_.SendAt(0, Candidates("abcdef"));
  EXPECT_EQ(Serve().kind, ConnectionEnd::Kind::Leave);
  EXPECT_EQ(pipe_.written(), Reply("abcdef"));
}

TEST_F(ServeConnectionTest, OversizeHeaderIsAnsweredAndTheConnectionLeft) {
  // The announced bytes follow at once; none of them is read as a header.
  pipe_.SendAt(0, Header(1, 0, kMaxRequestPayload + 1) +
                      Candidates(std::string(kMaxRequestPayload + 1 - 9, 'a')));
  // What follows the header is itself a complete request of 9 + 4088 = 4097 bytes, so a loop that
  // went on reading would answer it and show up here as a second reply.
  const ConnectionEnd end = Serve();
  EXPECT_EQ(end.kind, ConnectionEnd::Kind::Leave);
  EXPECT_EQ(pipe_.written(), BadRequest(kInputLengthExceedsLimit));
  EXPECT_EQ(pipe_.consumed(), kRequestHeaderSize);
  EXPECT_EQ(pipe_.now_ms, 0);
}

TEST_F(ServeConnectionTest, SystemReadFailures) {
  // A failure the system calls a time-out ends the connection silently.
  {
    ScriptedPipe pipe;
    pipe.SendAt(0, Candidates("a"));
    // The whole request is already waiting, yet it goes unanswered: the failed peek is seen before
    // any byte is read.
    pipe.FailPeekAt(0, PipeStatus{false, true, 121, "semaphore timeout"});
    EXPECT_EQ(ServeConnection(pipe, dispatcher_).kind,
              ConnectionEnd::Kind::Leave);
    EXPECT_EQ(pipe.written(), "");
  }
  // Any other is answered with its text, and the connection goes on.
  {
    ScriptedPipe pipe;
    pipe.SendAt(5, Candidates("a"));
    // The failure is used up at 0 ms with no byte consumed, so the next read starts on a header
    // boundary and finds the request at 5 ms. The silence after that ends the connection at 255
    // ms.
    pipe.FailPeekAt(0, PipeStatus{false, false, 5, "Access is denied."});
    EXPECT_EQ(ServeConnection(pipe, dispatcher_).kind,
              ConnectionEnd::Kind::Leave);
    EXPECT_EQ(pipe.written(), BadRequest("Access is denied.") + Reply("a"));
  }
}

TEST_F(ServeConnectionTest, ZeroByteReadIsTheEndOfTheConnection) {
  pipe_.SendAt(0, Candidates("a"));
  // Peek still reports the bytes as waiting, so TimedRead goes on to Read, and the empty result is
  // what ends the connection.
  pipe_.max_read = 0;
  EXPECT_EQ(Serve().kind, ConnectionEnd::Kind::Leave);
  EXPECT_EQ(pipe_.written(), "");
}

TEST_F(ServeConnectionTest, WritesTheWholeResponseInPieces) {
  pipe_.max_write = 3;
  pipe_.SendAt(0, Candidates("かな"));
  EXPECT_EQ(Serve().kind, ConnectionEnd::Kind::Leave);
  EXPECT_EQ(pipe_.written(), Reply("かな"));
}

TEST_F(ServeConnectionTest, FailedWritesEndTheConnectionWithTheirText) {
  {
    ScriptedPipe pipe;
    pipe.SendAt(0, Candidates("a"));
    pipe.max_write = 0;
    const ConnectionEnd end = ServeConnection(pipe, dispatcher_);
    EXPECT_EQ(end.kind, ConnectionEnd::Kind::WriteFailed);
    EXPECT_EQ(end.error, kWriteReturnedZero);
  }
  {
    ScriptedPipe pipe;
    pipe.SendAt(0, Candidates("a"));
    pipe.write_failure =
        PipeStatus{false, false, 232, "The pipe is being closed."};
    const ConnectionEnd end = ServeConnection(pipe, dispatcher_);
    EXPECT_EQ(end.kind, ConnectionEnd::Kind::WriteFailed);
    EXPECT_EQ(end.error, "The pipe is being closed.");
  }
}

TEST(TimedReadTest, ZeroBytesSucceedWithoutTouchingThePipe) {
  ScriptedPipe pipe;
  char unused = 0;
  // Requests with an empty payload depend on this: reading zero bytes must not wait for a window
  // or need a peek.
  EXPECT_FALSE(TimedRead(pipe, &unused, 0).failed());
  EXPECT_EQ(pipe.peeks, 0);
}

}  // namespace
}  // namespace TavioIME
