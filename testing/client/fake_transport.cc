/*
 * Plays a scripted peer in memory: each Write takes the next queued exchange and makes it current,
 * and the Reads that follow serve that exchange's bytes. Delays never sleep; they move the shared
 * fake clock. One mutex guards the script, the connection state and the records, and it is held
 * while the clock takes its own.
 */
#include "testing/client/fake_transport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "protocol/wire_format.h"

namespace TavioIME {

FakeExchange FakeExchange::Answer(std::string bytes) {
  FakeExchange exchange;
  exchange.response = std::move(bytes);
  return exchange;
}

FakeExchange FakeExchange::Slow(int64_t delay_ns, std::string bytes) {
  FakeExchange exchange;
  exchange.response_delay_ns = delay_ns;
  exchange.response = std::move(bytes);
  return exchange;
}

FakeExchange FakeExchange::Hang() { return FakeExchange{}; }

FakeExchange FakeExchange::CloseAfterRequest() {
  FakeExchange exchange;
  exchange.read_error = kErrorBrokenPipe;
  return exchange;
}

FakeExchange FakeExchange::RefuseWrite(uint32_t error) {
  FakeExchange exchange;
  exchange.write_error = error;
  return exchange;
}

FakeTransport::FakeTransport(FakeClock& clock) : clock_(clock) {}

void FakeTransport::QueueConnectResult(uint32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  connect_results_.push_back(error);
}

void FakeTransport::QueueExchange(FakeExchange exchange) {
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_.push_back(std::move(exchange));
}

bool FakeTransport::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

uint32_t FakeTransport::Connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++connects_;
  uint32_t error = 0;
  // Results are used up in queue order, one per call; with none left, connecting succeeds.
  if (!connect_results_.empty()) {
    error = connect_results_.front();
    connect_results_.pop_front();
  }
  if (error == 0) connected_ = true;
  return error;
}

uint32_t FakeTransport::Write(const char* data, size_t size,
                              int64_t deadline_ns) {
  std::function<void()> on_request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) return kErrorInvalidHandle;
    if (exchanges_.empty()) {
      current_ = FakeExchange::Answer(EncodeAcknowledgement());
    } else {
      current_ = std::move(exchanges_.front());
      exchanges_.pop_front();
    }
    answer_started_ = false;
    position_ = 0;
    if (current_.throw_on_write) throw std::runtime_error("transport fault");
    clock_.Advance(current_.write_delay_ns);
    // A refused write has still consumed its exchange, but it is not recorded in requests_ and
    // leaves the connection open.
    if (current_.write_error != 0) return current_.write_error;
    requests_.emplace_back(data, size);
    // Copied so that it runs after mutex_ is released; a callback that calls back into this object
    // would otherwise deadlock.
    on_request = current_.on_request;
  }
  request_taken_.notify_all();
  if (on_request) on_request();
  return 0;
}

uint32_t FakeTransport::Read(char* data, size_t size, int64_t deadline_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return kErrorInvalidHandle;
  reads_.push_back(size);
  // The delay and read_error apply to the first Read after a Write; later ones just continue from
  // position_.
  if (!answer_started_) {
    answer_started_ = true;
    if (current_.response_delay_ns > 0) {
      // Reaching the deadline exactly counts as a timeout: at time 1000 with a delay of 500,
      // deadline 1500 fails, while 1501 succeeds and leaves the clock at 1500.
      if (clock_.NowNs() + current_.response_delay_ns >= deadline_ns) {
        return TimeOutLocked(deadline_ns);
      }
      clock_.Advance(current_.response_delay_ns);
    }
    if (current_.read_error != 0) return current_.read_error;
  }
  // Too few bytes left means the rest never comes: with 8 left and 10 wanted, nothing is copied
  // and the call times out.
  if (current_.response.size() - position_ < size) {
    return TimeOutLocked(deadline_ns);
  }
  std::memcpy(data, current_.response.data() + position_, size);
  position_ += size;
  return 0;
}

void FakeTransport::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

// The caller holds mutex_. Closing twice counts once, so a Close after a timeout leaves closes_
// unchanged.
void FakeTransport::CloseLocked() {
  if (!connected_) return;
  connected_ = false;
  ++closes_;
}

// The caller holds mutex_. A timeout also drops the connection, so further calls get
// kErrorInvalidHandle until Connect succeeds.
uint32_t FakeTransport::TimeOutLocked(int64_t deadline_ns) {
  clock_.AdvanceTo(deadline_ns);
  CloseLocked();
  return kErrorTimeout;
}

int FakeTransport::connects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connects_;
}

int FakeTransport::closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

std::vector<std::string> FakeTransport::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<size_t> FakeTransport::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

// Compares with all requests recorded so far, so it returns at once if enough came earlier.
bool FakeTransport::WaitForRequests(size_t count,
                                    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return request_taken_.wait_for(lock, timeout,
                                 [&] { return requests_.size() >= count; });
}

}  // namespace TavioIME
