/*
 * Sends requests to the service over one kept-open pipe and turns failures into response values.
 * Send on the caller's thread and WorkerLoop on the background thread both go through
 * SendUnguarded, which holds transport_mutex_ and runs one Exchange, or two after a broken
 * connection, against a single deadline. The Enqueue methods put work into queue_ under
 * queue_mutex_ and wake the worker; they refuse it until Start has succeeded. Stop clears
 * running_, lets the worker empty the queue, joins it and then closes the pipe.
 */
#include "client/service_client.h"

#include <utility>
#include <vector>

namespace TavioIME {
namespace {

// Leaves the fields not set here at their defaults. SendUnguarded relies on the default ok being
// false to recognise the failure.
IpcCandidateResponse Failure(uint32_t error_code, std::string_view message) {
  IpcCandidateResponse response;
  response.errorCode = error_code;
  response.errorMessage.assign(message);
  return response;
}

// The result is a duration, which SendUnguarded adds to its start reading. A type not named here
// gets the keyboard limit.
int64_t DeadlineFor(RequestType type, const ClientDeadlines& deadlines) {
  return type == RequestType::Selection || type == RequestType::WordRegistration
             ? deadlines.commitNs
             : deadlines.keyboardNs;
}

// Errors that mean the kept-open connection went stale (the service closed
// it after idling, or restarted): worth one fresh connection.
bool IsBrokenConnection(uint32_t error_code) {
  // A timeout is left out: it has used up the deadline that a second attempt would need.
  return error_code == kErrorInvalidHandle || error_code == kErrorBrokenPipe ||
         error_code == kErrorNoData || error_code == kErrorPipeNotConnected;
}

}  // namespace

// Neither connects nor starts a thread: the pipe is opened by the first Exchange and the worker by
// Start.
ServiceClient::ServiceClient(std::unique_ptr<PipeTransport> transport,
                             Clock& clock, ClientDeadlines deadlines)
    : clock_(clock), deadlines_(deadlines), transport_(std::move(transport)) {}

ServiceClient::~ServiceClient() {
  Stop();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.clear();
}

bool ServiceClient::Start() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  if (running_) return true;
  if (worker_.joinable()) {
    // A worker told to stop from its own callback ends once its queue is
    // empty; wait for it before starting the next one.
    if (worker_.get_id() == std::this_thread::get_id()) return false;
    // The old worker needs queue_mutex_ to find its queue empty, so a join under the lock would
    // deadlock. Moving the handle to a local lets the lock go first.
    std::thread previous = std::move(worker_);
    lock.unlock();
    previous.join();
    lock.lock();
    // Another thread may have started a worker while the lock was released.
    if (running_) return true;
  }
  // Set under the lock that the new worker must take first; a worker that found the flag false and
  // the queue empty would return at once.
  running_ = true;
  try {
    worker_ = std::thread(&ServiceClient::WorkerLoop, this);
  } catch (...) {
    running_ = false;
    return false;
  }
  return true;
}

void ServiceClient::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    running_ = false;
    // A thread cannot join itself, so on the worker's own thread the handle stays in worker_ for a
    // later Start or Stop to join.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
      worker = std::move(worker_);
    }
  }
  queue_signal_.notify_all();
  if (worker.joinable()) worker.join();
  // Comes after the join, so that the worker's last exchanges cannot reopen the pipe behind it.
  // When called from a callback, requests still queued connect again.
  CloseTransport();
}

bool ServiceClient::IsRunning() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return running_;
}

IpcCandidateResponse ServiceClient::Send(RequestType type,
                                         std::string_view payload,
                                         int32_t value) {
  try {
    return SendUnguarded(type, payload, value);
  } catch (...) {
    // Unwinding has released transport_mutex_ by now, so it can be locked again to close the pipe.
    CloseTransportQuietly();
    return Failure(kErrorUnhandledException, kUnexpectedClientException);
  }
}

IpcCandidateResponse ServiceClient::SendUnguarded(RequestType type,
                                                  std::string_view payload,
                                                  int32_t value) {
  // Read before the lock is taken: a Candidates send that waits 5 ms for another exchange has 3 ms
  // of its 8 left.
  const int64_t start = clock_.NowNs();
  const int64_t deadline = start + DeadlineFor(type, deadlines_);
  std::lock_guard<std::mutex> lock(transport_mutex_);
  IpcCandidateResponse response = Exchange(type, payload, value, deadline);
  // The retry keeps the first deadline, and a failure seen exactly at the deadline gets no retry.
  if (!response.ok && clock_.NowNs() < deadline &&
      IsBrokenConnection(response.errorCode)) {
    transport_->Close();
    response = Exchange(type, payload, value, deadline);
  }
  // Exchange closes the pipe after its own I/O errors; this also covers replies that arrived whole
  // but decoded to an error. Close can thus run twice in a row.
  if (!response.ok) transport_->Close();
  response.elapsedMs = static_cast<double>(clock_.NowNs() - start) / 1e6;
  return response;
}

IpcCandidateResponse ServiceClient::Exchange(RequestType type,
                                             std::string_view payload,
                                             int32_t value,
                                             int64_t deadline_ns) {
  if (payload.size() > kMaxRequestPayload) {
    return Failure(kErrorInvalidData, kRequestPayloadExceedsLimit);
  }
  if (!transport_->IsConnected()) {
    // Connect takes no deadline, so the time is checked here. On an open connection Write and Read
    // apply it themselves.
    if (clock_.NowNs() >= deadline_ns) {
      return Failure(kErrorTimeout, kConnectFailed);
    }
    if (const uint32_t error = transport_->Connect()) {
      return Failure(error, kConnectFailed);
    }
  }

  const std::string frame =
      EncodeRequest(type, payload, static_cast<uint32_t>(value));
  if (const uint32_t error =
          transport_->Write(frame.data(), frame.size(), deadline_ns)) {
    transport_->Close();
    return Failure(error, kWriteRequestFailed);
  }

  char header[kResponseHeaderSize];
  if (const uint32_t error =
          transport_->Read(header, kResponseHeaderSize, deadline_ns)) {
    transport_->Close();
    return Failure(error, kReadHeaderFailed);
  }
  // Checked before anything is allocated or read: a corrupt or hostile
  // header must not make the client buffer an arbitrary amount.
  const uint32_t payload_length = ParseResponseHeader(header).payloadLength;
  std::string response_bytes(header, kResponseHeaderSize);
  if (payload_length > kMaxResponsePayload) {
    transport_->Close();
    return Failure(kErrorInvalidData, kResponsePayloadExceedsLimit);
  }
  if (payload_length > 0) {
    // The payload goes right behind the header, since DecodeResponse takes both as one string.
    // With a length of 0 the header alone is decoded.
    response_bytes.resize(kResponseHeaderSize + payload_length);
    if (const uint32_t error =
            transport_->Read(response_bytes.data() + kResponseHeaderSize,
                             payload_length, deadline_ns)) {
      transport_->Close();
      return Failure(error, kReadPayloadFailed);
    }
  }

  IpcCandidateResponse response;
  DecodeResponse(response_bytes, &response);
  return response;
}

bool ServiceClient::EnqueueCandidates(std::string reading, int32_t page_index,
                                      Callback callback) {
  if (reading.size() > kMaxRequestPayload) return false;
  std::vector<Callback> superseded;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!running_) return false;
    // With Selection s1, Candidates b, Settings and Selection s2 queued, a new Candidates c leaves
    // s1, s2, c. The callback of b is collected to be run after the unlock; Settings has none and
    // vanishes silently.
    std::deque<QueuedRequest> kept;
    for (QueuedRequest& request : queue_) {
      if (request.type == RequestType::Selection) {
        kept.push_back(std::move(request));
      } else if (request.callback) {
        superseded.push_back(std::move(request.callback));
      }
    }
    kept.push_back(QueuedRequest{RequestType::Candidates, std::move(reading),
                                 page_index, std::move(callback)});
    queue_.swap(kept);
  }
  if (!superseded.empty()) {
    const IpcCandidateResponse response =
        Failure(kErrorCancelled, kRequestSuperseded);
    for (const Callback& callback : superseded) {
      try {
        callback(response);
      } catch (...) {
        // One faulty callback must not keep the others from learning that
        // their request is gone.
      }
    }
  }
  queue_signal_.notify_one();
  return true;
}

bool ServiceClient::EnqueueSelection(std::string_view reading,
                                     std::string_view candidate_utf8) {
  std::optional<std::string> payload =
      BuildSelectionPayload(reading, candidate_utf8);
  if (!payload) return false;
  return EnqueueBackground(RequestType::Selection, std::move(*payload));
}

bool ServiceClient::EnqueueSettings(int32_t input_mode, int32_t full_width,
                                    int32_t keyboard_layout,
                                    int32_t punctuation_style,
                                    int32_t upper_case) {
  InputState state;
  state.inputMode = input_mode;
  state.fullWidth = full_width;
  state.keyboardLayout = keyboard_layout;
  state.punctuationStyle = punctuation_style;
  state.upperCase = upper_case;
  return EnqueueBackground(RequestType::Settings, BuildSettingsPayload(state));
}

bool ServiceClient::EnqueueBackground(RequestType type, std::string payload) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!running_) return false;
    // The null callback means that nobody learns the outcome of the exchange.
    queue_.push_back(QueuedRequest{type, std::move(payload), 0, nullptr});
  }
  queue_signal_.notify_one();
  return true;
}

void ServiceClient::CloseTransport() {
  std::lock_guard<std::mutex> lock(transport_mutex_);
  transport_->Close();
}

void ServiceClient::CloseTransportQuietly() noexcept {
  // After an escaped exception the connection may hold half a frame; the
  // next exchange must start on a fresh one.
  try {
    CloseTransport();
  } catch (...) {
  }
}

void ServiceClient::WorkerLoop() {
  for (;;) {
    QueuedRequest request;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_signal_.wait(lock, [this] { return !running_ || !queue_.empty(); });
      // Requests still queued when Stop cleared the flag are sent first, so
      // a selection the user made just before deactivation is not lost.
      if (queue_.empty()) return;
      // Once taken out, the request can no longer be superseded, and the lock is free during the
      // exchange.
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    IpcCandidateResponse response;
    try {
      // Bypasses Send so that an exception is reported with the worker's own text.
      response = SendUnguarded(request.type, request.payload, request.value);
    } catch (...) {
      CloseTransportQuietly();
      response = Failure(kErrorUnhandledException, kUnexpectedWorkerException);
    }
    if (request.callback) {
      try {
        request.callback(response);
      } catch (...) {
        // A failing callback must not end the worker.
      }
    }
  }
}

}  // namespace TavioIME
