/*
 * Tests ServiceClient against a scripted FakeTransport and a FakeClock, so that deadlines of
 * seconds are checked exactly without real waiting. A test queues FakeExchange steps, calls Send
 * or the Enqueue methods, and compares the response with the frames, connects and closes the
 * transport recorded. Worker tests hold an exchange on a Gate to fix what is queued at a given
 * moment, and collect callback results through Outcome. Counters run on through a test, so
 * table-driven cases compare differences.
 */
#include "client/service_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/client/fake_clock.h"
#include "testing/client/fake_transport.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Limits waits between threads in real time, unlike the request deadlines, which run on FakeClock.
// It only matters when a test fails.
constexpr auto kWait = std::chrono::seconds(10);

std::string Reply(const std::vector<std::string>& texts, uint64_t pages = 1) {
  return EncodeCandidateReply(texts, pages);
}

// Builds the expected bytes with the encoder the client itself uses. Comparisons therefore show
// which request, payload and argument went out, not that the byte layout is right.
std::string Frame(RequestType type, std::string_view payload,
                  uint32_t argument = 0) {
  return EncodeRequest(type, payload, argument);
}

// A one-shot gate a fake exchange can block on.
class Gate {
 public:
  // May be called once per Gate: a second set_value on the same promise throws.
  void Open() { promise_.set_value(); }
  // The lambda holds its own copy of the shared future, which keeps it copyable as std::function
  // requires. A plain std::future could not be captured this way.
  std::function<void()> Waiter() {
    return [future = future_] { future.wait(); };
  }

 private:
  std::promise<void> promise_;
  // Must stay below promise_: members are initialised in declaration order, and this initialiser
  // reads the promise.
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Gives each test a fresh client on the default deadlines, with the worker not started. Tests that
// use the queue call Start themselves.
class ServiceClientTest : public ::testing::Test {
 protected:
  ServiceClientTest() {
    auto transport = std::make_unique<FakeTransport>(clock_);
    // Kept before ownership moves to the client, so that tests can still script and inspect the
    // transport. The pointer is valid as long as client_ lives.
    transport_ = transport.get();
    client_ = std::make_unique<ServiceClient>(std::move(transport), clock_);
  }

  // Declared before client_ and so destroyed after it: the client's destructor may still join a
  // worker that reads the clock.
  FakeClock clock_;
  FakeTransport* transport_;
  std::unique_ptr<ServiceClient> client_;
};

// ---- Send: decoding, limits, connection handling ----

struct DecodeCase {
  const char* name;
  std::string response;
  bool ok;
  std::vector<std::u16string> candidates;
  uint16_t page_count;
  uint32_t error_code;
  std::string message;
};

TEST_F(ServiceClientTest, SendDecodesEveryResponseShape) {
  // The 4 payload bytes are a two-byte length of 1, the entry "a" and a stray "x", too short to be
  // another length. The explicit size 2 keeps the zero byte, and "a" is a separate literal because
  // "\x00a" would be read as one hex escape.
  const std::string three_then_stray =
      EncodeResponseHeader(0, 5, 1, 4) + std::string("\x01\x00", 2) + "a" + "x";
  // The first case has three texts but two candidates, because the empty one is dropped. In "entry
  // past the end" the length says 5 while one byte follows. The malformed replies still report the
  // page count from their header.
  const DecodeCase cases[] = {
      {"candidate reply",
       Reply({"漢字", "感じ", ""}, 3),
       true,
       {u"漢字", u"感じ"},
       3,
       0,
       ""},
      {"acknowledgement", EncodeAcknowledgement(), true, {}, 1, 0, ""},
      {"service error",
       EncodeResponseHeader(1, 0, 0, 30) + "settings value is out of range",
       false,
       {},
       0,
       13,
       "settings value is out of range"},
      {"too many candidates",
       EncodeResponseHeader(0, 6, 1, 0),
       false,
       {},
       1,
       13,
       "response candidate count exceeds limit"},
      {"entry past the end",
       EncodeResponseHeader(0, 5, 1, 3) + std::string("\x05\x00", 2) + "a",
       false,
       {},
       1,
       13,
       "candidate entry exceeds response payload"},
      {"invalid UTF-8",
       EncodeResponseHeader(0, 5, 1, 3) + std::string("\x01\x00\xff", 3),
       false,
       {},
       1,
       13,
       "candidate is not valid UTF-8"},
      {"trailing bytes",
       three_then_stray,
       false,
       {},
       1,
       13,
       "response contains trailing bytes"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one client, so each looks only at the closes it added itself. Good replies
    // leave the connection open for the next case.
    const int closes_before = transport_->closes();
    transport_->QueueExchange(FakeExchange::Answer(c.response));
    const IpcCandidateResponse r =
        client_->Send(RequestType::Candidates, "kanji", 0);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.candidates, c.candidates);
    EXPECT_EQ(r.pageCount, c.page_count);
    EXPECT_EQ(r.errorCode, c.error_code);
    EXPECT_EQ(r.errorMessage, c.message);
    // A failed exchange never leaves a connection that may be out of step.
    EXPECT_EQ(transport_->closes() - closes_before, c.ok ? 0 : 1);
  }
}

// Only the first answer is scripted; the second Send gets the fake's default success. The single
// connect shows that it reused the pipe, and the page index 2 must appear as the frame's argument.
TEST_F(ServiceClientTest, SendKeepsOneConnectionAndWritesTheFrame) {
  transport_->QueueExchange(FakeExchange::Answer(Reply({"a"})));
  ASSERT_TRUE(client_->Send(RequestType::Candidates, "kanji", 2).ok);
  ASSERT_TRUE(client_->Send(RequestType::Settings, "1\t0\t0\t0\t0", 0).ok);
  EXPECT_EQ(transport_->connects(), 1);
  EXPECT_THAT(transport_->requests(),
              ElementsAre(Frame(RequestType::Candidates, "kanji", 2),
                          Frame(RequestType::Settings, "1\t0\t0\t0\t0")));
}

// A payload of 4096 bytes passes and one of 4097 fails. The failing send starts without a
// connection, so an unchanged connect count proves that the size check comes first.
TEST_F(ServiceClientTest, RequestPayloadLimitIsCheckedBeforeAnyIo) {
  const std::string at_limit(4096, 'a');
  EXPECT_TRUE(client_->Send(RequestType::Candidates, at_limit, 0).ok);
  EXPECT_EQ(transport_->requests().back(),
            Frame(RequestType::Candidates, at_limit));

  const int connects = transport_->connects();
  client_->Stop();  // disconnected: an over-limit send must not connect
  const IpcCandidateResponse r =
      client_->Send(RequestType::Candidates, std::string(4097, 'a'), 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, 13u);
  EXPECT_EQ(r.errorMessage, "named pipe request payload exceeds limit");
  EXPECT_EQ(transport_->connects(), connects);
  EXPECT_EQ(transport_->requests().size(), 1u);
}

TEST_F(ServiceClientTest, ResponsePayloadLimitIsCheckedBeforeReadingIt) {
  // Five entries filling exactly 65,536 bytes are accepted.
  std::vector<std::string> texts(5, std::string(13105, 'x'));
  // Each entry takes a two-byte length and 13,105 bytes, so five make 5 * 13,107 = 65,535. This
  // extra character brings the payload to exactly 65,536, and the 8 header bytes come on top.
  texts[4].push_back('x');
  const std::string at_limit = Reply(texts);
  ASSERT_EQ(at_limit.size(), 8u + 65536u);
  transport_->QueueExchange(FakeExchange::Answer(at_limit));
  EXPECT_TRUE(client_->Send(RequestType::Candidates, "x", 0).ok);

  // A header announcing one byte more fails at once: no payload read, no
  // wait, and the connection is dropped (the unread bytes would otherwise
  // be taken as the next response).
  transport_->QueueExchange(FakeExchange::Answer(
      EncodeResponseHeader(0, 5, 1, 65537) + std::string(65537, 'x')));
  // Earlier sends have already logged reads, so only those after this position count. A single
  // read of 8 bytes means that the header was read and the payload was not.
  const size_t reads_before = transport_->reads().size();
  const IpcCandidateResponse r = client_->Send(RequestType::Candidates, "x", 0);
  EXPECT_EQ(r.errorCode, 13u);
  EXPECT_EQ(r.errorMessage, "named pipe response payload exceeds limit");
  // The fake clock has not moved, so the client did not wait for anything.
  EXPECT_EQ(r.elapsedMs, 0.0);
  const std::vector<size_t> reads = transport_->reads();
  EXPECT_THAT(std::vector<size_t>(reads.begin() + reads_before, reads.end()),
              ElementsAre(8u));
  EXPECT_FALSE(transport_->IsConnected());

  // The dropped connection is replaced by a second one, and the unread 65,537 bytes do not leak
  // into this answer.
  EXPECT_TRUE(client_->Send(RequestType::Candidates, "x", 0).ok);
  EXPECT_EQ(transport_->connects(), 2);
}

TEST_F(ServiceClientTest, ConnectFailuresAreNotRetriedAndNeverWait) {
  // File not found (service not running), pipe busy, access denied.
  for (const uint32_t error : {2u, 231u, 5u}) {
    SCOPED_TRACE(error);
    const int connects = transport_->connects();
    // Applies to the coming connect attempt. The error code must reach the caller unchanged, after
    // a single attempt and before any frame is written.
    transport_->QueueConnectResult(error);
    const IpcCandidateResponse r =
        client_->Send(RequestType::Candidates, "kanji", 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, error);
    EXPECT_EQ(r.errorMessage, "failed to connect named pipe");
    EXPECT_EQ(r.elapsedMs, 0.0);
    EXPECT_EQ(transport_->connects() - connects, 1);
  }
  EXPECT_THAT(transport_->requests(), IsEmpty());
}

// Runs each of the four stale-connection codes at two stages, refused write and failed read, which
// makes eight cases. In each, the caller must see only the successful second attempt.
TEST_F(ServiceClientTest, BrokenConnectionIsRetriedOnceWithAFreshOne) {
  struct Case {
    const char* stage;
    uint32_t error;
    FakeExchange first;
  };
  std::vector<Case> cases;
  for (const uint32_t error : {6u, 109u, 232u, 233u}) {
    cases.push_back({"write", error, FakeExchange::RefuseWrite(error)});
    // Sets nothing but the read error, so the request is accepted and the failure shows when the
    // header is read.
    FakeExchange closed;
    closed.read_error = error;
    cases.push_back({"read", error, closed});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.error));
    // Makes sure a connection is open, so that the scripted failure hits a kept-open one. The one
    // connect counted afterwards then belongs to the retry.
    ASSERT_TRUE(client_->Send(RequestType::Settings, "0\t0\t0\t0\t0", 0).ok);
    const int connects = transport_->connects();
    transport_->QueueExchange(std::move(c.first));
    // Serves the retry: exchanges are consumed in the order they were queued.
    transport_->QueueExchange(FakeExchange::Answer(Reply({"漢字"})));
    const IpcCandidateResponse r =
        client_->Send(RequestType::Candidates, "kanji", 0);
    EXPECT_TRUE(r.ok);
    EXPECT_THAT(r.candidates, ElementsAre(u"漢字"));
    EXPECT_EQ(transport_->connects() - connects, 1);
    EXPECT_TRUE(transport_->IsConnected());
  }
}

TEST_F(ServiceClientTest, OnlyBrokenConnectionsInsideTheDeadlineAreRetried) {
  FakeExchange late_break = FakeExchange::RefuseWrite(232);
  // The write takes the whole 8 ms, so the clock stands exactly on the deadline. The retry needs a
  // reading below it, and 232, normally retried, is returned as it is.
  late_break.write_delay_ns = kKeyboardDeadlineNs;  // deadline passed
  // The first attempt fails on the write and the retry on the read. The expected message is the
  // one for the header, since the second failure is what the caller gets.
  FakeExchange broken_twice = FakeExchange::RefuseWrite(109);
  struct Case {
    const char* name;
    std::vector<FakeExchange> script;
    uint32_t error;
    const char* message;
    int connects;
  };
  Case cases[] = {
      {"access denied",
       {FakeExchange::RefuseWrite(5)},
       5,
       "failed to write named pipe request",
       1},
      {"nothing written",
       {FakeExchange::RefuseWrite(29)},
       29,
       "failed to write named pipe request",
       1},
      {"timeout",
       {FakeExchange::Hang()},
       1460,
       "failed to read named pipe response header",
       1},
      {"broken after the deadline",
       {late_break},
       232,
       "failed to write named pipe request",
       1},
      {"broken twice",
       {broken_twice, FakeExchange::CloseAfterRequest()},
       109,
       "failed to read named pipe response header",
       2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int connects = transport_->connects();
    // Moving the steps out is why cases is not const. Each case must use up its whole script, or a
    // leftover step would answer the next one.
    for (FakeExchange& e : c.script) transport_->QueueExchange(std::move(e));
    const IpcCandidateResponse r =
        client_->Send(RequestType::Candidates, "kanji", 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, c.error);
    EXPECT_EQ(r.errorMessage, c.message);
    // Each case starts and ends disconnected, so the first attempt always costs one connect and a
    // second one reveals a retry.
    EXPECT_EQ(transport_->connects() - connects, c.connects);
    EXPECT_FALSE(transport_->IsConnected());
  }
}

// An exchange that hangs moves the fake clock to the deadline it was given. The elapsed time
// therefore shows the limit chosen for the type: 8 ms, or 3000 ms for Selection and
// WordRegistration.
TEST_F(ServiceClientTest, DeadlineDependsOnTheRequestType) {
  struct Case {
    RequestType type;
    double deadline_ms;
  };
  const Case cases[] = {
      {RequestType::Candidates, 8},          {RequestType::Settings, 8},
      {RequestType::DefaultCommit, 8},       {RequestType::Selection, 3000},
      {RequestType::WordRegistration, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    transport_->QueueExchange(FakeExchange::Hang());
    const IpcCandidateResponse r = client_->Send(c.type, "a\tb", 0);
    EXPECT_EQ(r.errorCode, 1460u);
    EXPECT_EQ(r.errorMessage, "failed to read named pipe response header");
    EXPECT_DOUBLE_EQ(r.elapsedMs, c.deadline_ms);
    EXPECT_FALSE(transport_->IsConnected());
  }
}

// Builds its own client because the fixture's uses the defaults. Both fields are checked through
// hanging exchanges, which end after 2000 ms for Candidates and 5000 ms for Selection.
TEST(ServiceClientDeadlinesTest, GivenDeadlinesReplaceTheDefaults) {
  FakeClock clock;
  auto owned = std::make_unique<FakeTransport>(clock);
  FakeTransport* transport = owned.get();
  ServiceClient client(
      std::move(owned), clock,
      ClientDeadlines{.keyboardNs = 2'000'000'000, .commitNs = 5'000'000'000});
  // An answer after 1.9 s is on time for this client, not for the default.
  transport->QueueExchange(FakeExchange::Slow(1'900'000'000, Reply({"遅い"})));
  EXPECT_TRUE(client.Send(RequestType::Candidates, "osoi", 0).ok);
  transport->QueueExchange(FakeExchange::Hang());
  EXPECT_DOUBLE_EQ(client.Send(RequestType::Candidates, "osoi", 0).elapsedMs,
                   2000.0);
  transport->QueueExchange(FakeExchange::Hang());
  EXPECT_DOUBLE_EQ(client.Send(RequestType::Selection, "a\tb", 0).elapsedMs,
                   5000.0);
}

TEST_F(ServiceClientTest, SlowAnswersAreTakenUntilTheDeadline) {
  // One nanosecond before the 8,000,000 ns deadline is in time; the next exchange answers exactly
  // on it and is late.
  transport_->QueueExchange(FakeExchange::Slow(7'999'999, Reply({"遅い"})));
  IpcCandidateResponse r = client_->Send(RequestType::Candidates, "osoi", 0);
  EXPECT_TRUE(r.ok);
  EXPECT_DOUBLE_EQ(r.elapsedMs, 7.999999);

  transport_->QueueExchange(FakeExchange::Slow(8'000'000, Reply({"遅い"})));
  r = client_->Send(RequestType::Candidates, "osoi", 0);
  EXPECT_EQ(r.errorCode, 1460u);
  EXPECT_DOUBLE_EQ(r.elapsedMs, 8.0);

  // The header arrives, the payload never does.
  transport_->QueueExchange(
      FakeExchange::Answer(Reply({"漢字"}).substr(0, 12)));
  // The full reply has 16 bytes: 8 of header, 2 of length and 6 for two characters in UTF-8. Cut
  // to 12, it delivers the header and half of the payload, so the second read runs into the
  // deadline.
  r = client_->Send(RequestType::Candidates, "kanji", 0);
  EXPECT_EQ(r.errorCode, 1460u);
  EXPECT_EQ(r.errorMessage, "failed to read named pipe response payload");
  // This is the default of a new response: the header is not decoded into the result when the
  // payload fails.
  EXPECT_EQ(r.pageCount, 1);
}

// The exception leaves SendUnguarded and is turned into a value by Send. The pipe must be closed,
// since part of a frame may have been written.
TEST_F(ServiceClientTest, EscapedExceptionBecomesAnError) {
  FakeExchange faulty;
  faulty.throw_on_write = true;
  transport_->QueueExchange(std::move(faulty));
  const IpcCandidateResponse r =
      client_->Send(RequestType::DefaultCommit, "kanji", 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, 574u);
  EXPECT_EQ(r.errorMessage, "unexpected IPC client exception");
  EXPECT_FALSE(transport_->IsConnected());
}

TEST_F(ServiceClientTest, WaitingForTheTransportCountsAgainstTheDeadline) {
  // A Selection hangs for its 3 s while a Candidates send started at the
  // same moment waits for the transport: it must not get a fresh 8 ms.
  std::promise<std::thread::id> waiter_id;
  // Its hook runs on the selection thread while that thread holds the transport. It waits until
  // the waiter thread has read the clock, so that both sends start at time 0 before the hang moves
  // it by 3 s.
  FakeExchange hang = FakeExchange::Hang();
  hang.on_request = [&] {
    ASSERT_TRUE(clock_.WaitForReader(waiter_id.get_future().get(), kWait));
  };
  transport_->QueueExchange(std::move(hang));
  std::thread selection([&] {
    EXPECT_EQ(client_->Send(RequestType::Selection, "a\tb", 0).errorCode,
              1460u);
  });
  // Without this wait the Candidates thread could get the transport first, and the order under
  // test would be reversed.
  ASSERT_TRUE(transport_->WaitForRequests(1, kWait));
  IpcCandidateResponse candidates;
  std::thread waiter(
      [&] { candidates = client_->Send(RequestType::Candidates, "kanji", 0); });
  // The id exists only once the thread has been created, so the hook receives it through a
  // promise.
  waiter_id.set_value(waiter.get_id());
  selection.join();
  waiter.join();
  // The waiter gets the transport at 3000 ms, long past its own 8 ms. The timeout has closed the
  // pipe, so Exchange gives up before Connect, which explains both the message and the single
  // connect.
  EXPECT_EQ(candidates.errorCode, 1460u);
  EXPECT_EQ(candidates.errorMessage, "failed to connect named pipe");
  EXPECT_DOUBLE_EQ(candidates.elapsedMs, 3000.0);
  EXPECT_EQ(transport_->connects(), 1);
}

// ---- Queue and worker ----

// Records what the callbacks of queued requests receive.
struct Outcome {
  std::promise<IpcCandidateResponse> response;
  std::thread::id thread;
  // The returned function refers to this object, which must outlive the request. It may run once,
  // because a promise takes one value.
  ServiceClient::Callback Callback() {
    return [this](const IpcCandidateResponse& r) {
      // Stored before the promise is set, so a thread that has returned from Get sees it.
      thread = std::this_thread::get_id();
      response.set_value(r);
    };
  }
  // Can be called once per Outcome, since a promise hands out its future a single time.
  IpcCandidateResponse Get() {
    auto future = response.get_future();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    return future.get();
  }
};

// Covers refusal before Start, when even valid requests return false, and then refusal of bad
// input with the worker running. The final Stop joins the worker, so a wrongly accepted request
// would show up in the checks after it.
TEST_F(ServiceClientTest, EnqueueRefusesInvalidInputAndAStoppedWorker) {
  bool called = false;
  auto never = [&](const IpcCandidateResponse&) { called = true; };
  EXPECT_FALSE(client_->EnqueueCandidates("kanji", 0, never));
  EXPECT_FALSE(client_->EnqueueSelection("kanji", "漢字"));
  EXPECT_FALSE(client_->EnqueueSettings(0, 0, 0, 0, 0));

  ASSERT_TRUE(client_->Start());
  EXPECT_FALSE(client_->EnqueueCandidates(std::string(4097, 'a'), 0, never));
  const std::pair<const char*, const char*> bad_selections[] = {
      {"", "漢字"}, {"kanji", ""}, {"kan\tji", "漢字"}, {"kanji", "漢\t字"}};
  for (const auto& [reading, word] : bad_selections) {
    EXPECT_FALSE(client_->EnqueueSelection(reading, word)) << reading;
  }
  client_->Stop();
  EXPECT_FALSE(called);
  EXPECT_THAT(transport_->requests(), IsEmpty());
}

TEST_F(ServiceClientTest, WorkerSendsQueuedRequestsInOrder) {
  transport_->QueueExchange(FakeExchange::Answer(Reply({"漢字", "感じ"}, 2)));
  ASSERT_TRUE(client_->Start());
  Outcome candidates;
  ASSERT_TRUE(client_->EnqueueCandidates("kanji", 1, candidates.Callback()));
  // Waiting here ensures that the Candidates exchange is over before the other requests are
  // queued.
  const IpcCandidateResponse r = candidates.Get();
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(r.candidates, ElementsAre(u"漢字", u"感じ"));
  EXPECT_EQ(r.pageCount, 2);
  EXPECT_NE(candidates.thread, std::this_thread::get_id());

  EXPECT_TRUE(client_->EnqueueSettings(2, 1, 0, 0, 1));
  EXPECT_TRUE(client_->EnqueueSelection("かんじ", "漢字"));
  // The two requests above have no callback to wait for. Stop returns after the worker has sent
  // them, which makes the list of frames complete.
  client_->Stop();
  EXPECT_THAT(transport_->requests(),
              ElementsAre(Frame(RequestType::Candidates, "kanji", 1),
                          Frame(RequestType::Settings, "2\t1\t0\t0\t1"),
                          Frame(RequestType::Selection, "かんじ\t漢字")));
}

// Blocks the worker in its first exchange so that the queue builds up in a known order, then
// checks who is told of a replaced request and what is finally sent.
TEST_F(ServiceClientTest, NewerCandidatesSupersedeEverythingButSelections) {
  Gate in_flight;
  FakeExchange slow = FakeExchange::Answer(Reply({"a"}));
  slow.on_request = in_flight.Waiter();
  transport_->QueueExchange(std::move(slow));
  ASSERT_TRUE(client_->Start());

  Outcome first, older, old, newest;
  ASSERT_TRUE(client_->EnqueueCandidates("a", 0, first.Callback()));
  // Once "a" is with the transport it has left the queue. Otherwise "b" could supersede it and its
  // answer would be a cancellation.
  ASSERT_TRUE(transport_->WaitForRequests(1, kWait));

  ASSERT_TRUE(client_->EnqueueSelection("s1", "S1"));
  ASSERT_TRUE(client_->EnqueueCandidates("b", 0, older.Callback()));
  ASSERT_TRUE(client_->EnqueueSettings(1, 0, 0, 0, 0));
  ASSERT_TRUE(client_->EnqueueSelection("s2", "S2"));
  ASSERT_TRUE(client_->EnqueueCandidates("c", 0, old.Callback()));
  // Answered before EnqueueCandidates returned, on this thread.
  EXPECT_EQ(older.thread, std::this_thread::get_id());
  // The queue goes from s1, s2, c to s1, s2, d. The Settings request was dropped when "c" arrived,
  // without notice to anyone.
  ASSERT_TRUE(client_->EnqueueCandidates("d", 3, newest.Callback()));
  EXPECT_EQ(old.thread, std::this_thread::get_id());
  for (Outcome* superseded : {&older, &old}) {
    const IpcCandidateResponse r = superseded->Get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, 1223u);
    EXPECT_EQ(r.errorMessage, "request superseded by newer input");
    // No exchange took place, so the page count and elapsed time are the defaults of a new
    // response.
    EXPECT_EQ(r.pageCount, 1);
    EXPECT_EQ(r.elapsedMs, 0.0);
  }

  // From here the worker may go on; opening the gate earlier would let it send requests that are
  // meant to be replaced.
  in_flight.Open();
  EXPECT_TRUE(first.Get().ok);
  EXPECT_TRUE(newest.Get().ok);
  client_->Stop();
  EXPECT_THAT(transport_->requests(),
              ElementsAre(Frame(RequestType::Candidates, "a"),
                          Frame(RequestType::Selection, "s1\tS1"),
                          Frame(RequestType::Selection, "s2\tS2"),
                          Frame(RequestType::Candidates, "d", 3)));
}

// The callback of "a" throws on the worker, that of "b" on this thread while "c" supersedes it.
// Then "c" meets an exchange that throws, and "d" shows that the worker has survived all three.
TEST_F(ServiceClientTest, ThrowingCallbacksHurtNeitherTheQueueNorTheWorker) {
  Gate in_flight;
  FakeExchange slow = FakeExchange::Answer(EncodeAcknowledgement());
  slow.on_request = in_flight.Waiter();
  transport_->QueueExchange(std::move(slow));
  FakeExchange faulty;
  faulty.throw_on_write = true;
  transport_->QueueExchange(std::move(faulty));
  ASSERT_TRUE(client_->Start());

  auto thrower = [](const IpcCandidateResponse&) {
    throw std::runtime_error("callback fault");
  };
  ASSERT_TRUE(client_->EnqueueCandidates("a", 0, thrower));
  ASSERT_TRUE(transport_->WaitForRequests(1, kWait));
  ASSERT_TRUE(client_->EnqueueCandidates("b", 0, thrower));
  Outcome faulted, last;
  EXPECT_TRUE(client_->EnqueueCandidates("c", 0, faulted.Callback()));
  in_flight.Open();
  IpcCandidateResponse r = faulted.Get();
  EXPECT_EQ(r.errorCode, 574u);
  EXPECT_EQ(r.errorMessage, "unexpected IPC worker exception");

  ASSERT_TRUE(client_->EnqueueCandidates("d", 0, last.Callback()));
  EXPECT_TRUE(last.Get().ok);
  // The exception during "c" closed the first connection, so "d" needed a second.
  EXPECT_EQ(transport_->connects(), 2);
}

TEST_F(ServiceClientTest, StopSendsQueuedSelectionsEvenToAHangingService) {
  Gate in_flight;
  FakeExchange slow = FakeExchange::Answer(EncodeAcknowledgement());
  slow.on_request = in_flight.Waiter();
  transport_->QueueExchange(std::move(slow));
  transport_->QueueExchange(FakeExchange::Hang());
  ASSERT_TRUE(client_->Start());

  ASSERT_TRUE(client_->EnqueueSettings(0, 1, 0, 0, 0));
  ASSERT_TRUE(transport_->WaitForRequests(1, kWait));
  ASSERT_TRUE(client_->EnqueueSelection("s1", "S1"));
  ASSERT_TRUE(client_->EnqueueSelection("s2", "S2"));
  // Opens the gate only after Stop has cleared the running flag, so both Selections are still
  // queued at that moment. It needs its own thread because Stop blocks until the worker has ended.
  std::thread releaser([&] {
    while (client_->IsRunning()) std::this_thread::yield();
    in_flight.Open();
  });
  client_->Stop();
  releaser.join();

  EXPECT_FALSE(client_->EnqueueSelection("s3", "S3"));
  EXPECT_THAT(transport_->requests(),
              ElementsAre(Frame(RequestType::Settings, "0\t1\t0\t0\t0"),
                          Frame(RequestType::Selection, "s1\tS1"),
                          Frame(RequestType::Selection, "s2\tS2")));
  // s1 waited its full 3 s; s2 went out on a new connection.
  EXPECT_EQ(transport_->connects(), 2);
  EXPECT_FALSE(transport_->IsConnected());
}

TEST_F(ServiceClientTest, StartAndStopCanBeRepeated) {
  // A second Start reports success without another worker, and a second Stop finds no thread to
  // join. After the restart, the connection stays open between requests and is closed by Stop.
  EXPECT_FALSE(client_->IsRunning());
  ASSERT_TRUE(client_->Start());
  ASSERT_TRUE(client_->Start());
  EXPECT_TRUE(client_->IsRunning());
  client_->Stop();
  client_->Stop();
  EXPECT_FALSE(client_->IsRunning());

  ASSERT_TRUE(client_->Start());
  Outcome outcome;
  ASSERT_TRUE(client_->EnqueueCandidates("a", 0, outcome.Callback()));
  EXPECT_TRUE(outcome.Get().ok);
  EXPECT_TRUE(transport_->IsConnected());
  client_->Stop();
  EXPECT_FALSE(transport_->IsConnected());
}

TEST_F(ServiceClientTest, StopFromACallbackEndsTheWorkerLater) {
  ASSERT_TRUE(client_->Start());
  Outcome stopped;
  ASSERT_TRUE(
      client_->EnqueueCandidates("a", 0, [&](const IpcCandidateResponse& r) {
        // Runs before the promise is set, so the flag is already false when Get returns on the
        // test's thread. Being on the worker, this call does not join it.
        client_->Stop();
        stopped.Callback()(r);
      }));
  EXPECT_TRUE(stopped.Get().ok);
  EXPECT_FALSE(client_->IsRunning());
  // Starting again waits for the old worker and gives a working one.
  ASSERT_TRUE(client_->Start());
  Outcome again;
  ASSERT_TRUE(client_->EnqueueCandidates("b", 0, again.Callback()));
  EXPECT_TRUE(again.Get().ok);
}

}  // namespace
}  // namespace TavioIME
