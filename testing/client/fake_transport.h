#ifndef TAVIOIME_TESTING_CLIENT_FAKE_TRANSPORT_H_
#define TAVIOIME_TESTING_CLIENT_FAKE_TRANSPORT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/pipe_transport.h"
#include "testing/client/fake_clock.h"

namespace TavioIME {

// How the fake service treats one request frame.
struct FakeExchange {
  // Returned by Write instead of taking the request.
  uint32_t write_error = 0;
  // Time the write takes, with no deadline check (as a write that completes
  // at once after the caller waited for the transport).
  int64_t write_delay_ns = 0;
  // Thrown out of Write, as a fault inside the transport would be.
  bool throw_on_write = false;
  // Runs when the request has arrived, outside the fake's lock; may block
  // (a test holds the exchange there while other threads act).
  std::function<void()> on_request;
  // Time before the answer arrives. If the deadline comes first the read
  // times out (1460) and the transport closes.
  int64_t response_delay_ns = 0;
  // Returned by the first Read instead of the answer (109: service closed).
  uint32_t read_error = 0;
  // Bytes the service sends. Reading past them waits for data that never
  // comes: the read times out at its deadline.
  std::string response;

  static FakeExchange Answer(std::string bytes);
  static FakeExchange Slow(int64_t delay_ns, std::string bytes);
  static FakeExchange Hang();
  static FakeExchange CloseAfterRequest();
  static FakeExchange RefuseWrite(uint32_t error);
};

// A scripted connection to a fake service. Each written frame takes the
// next queued FakeExchange (an acknowledgement when none is queued). Time
// passes only on the FakeClock. Thread-safe.
class FakeTransport final : public PipeTransport {
 public:
  explicit FakeTransport(FakeClock& clock);

  void QueueConnectResult(uint32_t error);  // default: success
  void QueueExchange(FakeExchange exchange);

  bool IsConnected() const override;
  uint32_t Connect() override;
  uint32_t Write(const char* data, size_t size, int64_t deadline_ns) override;
  uint32_t Read(char* data, size_t size, int64_t deadline_ns) override;
  void Close() override;

  // What happened so far.
  int connects() const;  // Connect calls, failed ones included
  int closes() const;    // times an open connection was closed
  std::vector<std::string> requests() const;  // frames taken, in order
  std::vector<size_t> reads() const;          // sizes asked of Read
  // Waits until `count` frames have been taken.
  [[nodiscard]] bool WaitForRequests(size_t count,
                                     std::chrono::milliseconds timeout);

 private:
  void CloseLocked();
  uint32_t TimeOutLocked(int64_t deadline_ns);

  FakeClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable request_taken_;
  std::deque<uint32_t> connect_results_;
  std::deque<FakeExchange> exchanges_;
  bool connected_ = false;
  FakeExchange current_;
  bool answer_started_ = false;
  size_t position_ = 0;
  int connects_ = 0;
  int closes_ = 0;
  std::vector<std::string> requests_;
  std::vector<size_t> reads_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_CLIENT_FAKE_TRANSPORT_H_
