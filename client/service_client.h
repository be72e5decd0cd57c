#ifndef TAVIOIME_CLIENT_SERVICE_CLIENT_H_
#define TAVIOIME_CLIENT_SERVICE_CLIENT_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "client/clock.h"
#include "client/pipe_transport.h"
#include "protocol/ipc_candidate_response.h"
#include "protocol/service_constants.h"
#include "protocol/wire_format.h"

namespace TavioIME {

// Texts of the failures ServiceClient reports (errorMessage, UTF-8).
inline constexpr std::string_view kRequestPayloadExceedsLimit =
    "named pipe request payload exceeds limit";
inline constexpr std::string_view kConnectFailed =
    "failed to connect named pipe";
inline constexpr std::string_view kWriteRequestFailed =
    "failed to write named pipe request";
inline constexpr std::string_view kReadHeaderFailed =
    "failed to read named pipe response header";
inline constexpr std::string_view kResponsePayloadExceedsLimit =
    "named pipe response payload exceeds limit";
inline constexpr std::string_view kReadPayloadFailed =
    "failed to read named pipe response payload";
inline constexpr std::string_view kRequestSuperseded =
    "request superseded by newer input";
inline constexpr std::string_view kUnexpectedClientException =
    "unexpected IPC client exception";
inline constexpr std::string_view kUnexpectedWorkerException =
    "unexpected IPC worker exception";

// Deadlines of one Send, measured from its start (including any wait for
// another thread's exchange). Keyboard-path requests must never stall
// typing; a commit or registration may take longer.
inline constexpr int64_t kKeyboardDeadlineNs = 8'000'000;    // 8 ms
inline constexpr int64_t kCommitDeadlineNs = 3'000'000'000;  // 3 s

// The deadlines a client applies: Candidates, Settings and DefaultCommit
// take the keyboard one, Selection and WordRegistration the commit one.
// Products keep the defaults; tests of behaviour over a real pipe lengthen
// them so that only a fault, never a loaded machine, misses one.
struct ClientDeadlines {
  int64_t keyboardNs = kKeyboardDeadlineNs;
  int64_t commitNs = kCommitDeadlineNs;
};

// Client side of the service pipe: one kept-open connection, one exchange at
// a time under a hard deadline with one retry after a broken connection, and
// a worker thread with a request queue so that candidate requests never
// block the keyboard.
//
// Failures are values in IpcCandidateResponse, never exceptions. Callbacks
// run on the worker thread, except those of superseded requests, which run
// on the thread whose EnqueueCandidates superseded them. A callback must not
// block and must not call back into the client.
class ServiceClient {
 public:
  using Callback = std::function<void(const IpcCandidateResponse&)>;

  // `clock` must outlive the client; the transport's deadlines are readings
  // of the same clock.
  ServiceClient(std::unique_ptr<PipeTransport> transport, Clock& clock,
                ClientDeadlines deadlines = {});
#if defined(_WIN32)
  // Talks to the named pipe `pipe_name` (tests pass a pipe of their own).
  explicit ServiceClient(std::wstring pipe_name = kServicePipeName,
                         ClientDeadlines deadlines = {});
#endif
  // As Stop; requests still queued are discarded without their callbacks.
  ~ServiceClient();

  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Starts the worker unless it runs; true when it runs afterwards.
  [[nodiscard]] bool Start();

  // Stops the worker after it has sent every request still queued, waits
  // for it and closes the pipe. Called from a callback, it only tells the
  // worker to stop; the next Stop or the destructor waits for it.
  void Stop();

  [[nodiscard]] bool IsRunning() const;

  // One synchronous exchange on the caller's thread, serialised with the
  // worker's. `value` is the page index for Candidates, otherwise 0.
  // `payload` is UTF-8, at most 4096 bytes.
  [[nodiscard]] IpcCandidateResponse Send(RequestType type,
                                          std::string_view payload,
                                          int32_t value);

  // Queues a Candidates request for `reading` (UTF-8, at most 4096 bytes)
  // and `page_index`, removing every queued request except Selection ones;
  // their callbacks get error 1223 before this returns. False (and the
  // callback is never called) when the reading is too long or the worker
  // does not run.
  [[nodiscard]] bool EnqueueCandidates(std::string reading, int32_t page_index,
                                       Callback callback);

  // Queues reading TAB candidate (both UTF-8) as a Selection request. False
  // when either is empty or holds a TAB, or the worker does not run.
  bool EnqueueSelection(std::string_view reading,
                        std::string_view candidate_utf8);

  // Queues the five InputState fields as a Settings request. False when the
  // worker does not run.
  bool EnqueueSettings(int32_t input_mode, int32_t full_width,
                       int32_t keyboard_layout, int32_t punctuation_style,
                       int32_t upper_case);

 private:
  struct QueuedRequest {
    RequestType type = RequestType::Candidates;
    std::string payload;
    int32_t value = 0;
    Callback callback;
  };

  IpcCandidateResponse SendUnguarded(RequestType type, std::string_view payload,
                                     int32_t value);
  IpcCandidateResponse Exchange(RequestType type, std::string_view payload,
                                int32_t value, int64_t deadline_ns);
  bool EnqueueBackground(RequestType type, std::string payload);
  void CloseTransport();
  void CloseTransportQuietly() noexcept;
  void WorkerLoop();

  Clock& clock_;
  const ClientDeadlines deadlines_;

  // Held for a whole Send (exchange and retry) so frames never interleave
  // and the pipe is never closed under another thread's I/O.
  std::mutex transport_mutex_;
  std::unique_ptr<PipeTransport> transport_;

  // Never held during an exchange or a callback.
  mutable std::mutex queue_mutex_;
  std::condition_variable queue_signal_;
  std::deque<QueuedRequest> queue_;
  bool running_ = false;
  std::thread worker_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_SERVICE_CLIENT_H_
