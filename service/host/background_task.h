#ifndef TAVIOIME_SERVICE_HOST_BACKGROUND_TASK_H_
#define TAVIOIME_SERVICE_HOST_BACKGROUND_TASK_H_

// One piece of work started early on a thread of its own and awaited where
// its result is needed, so that it overlaps whatever the starting thread
// does meanwhile. To its awaiter it behaves as if it had run right there:
// an exception it throws comes out of Wait.

#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace TavioIME {

class BackgroundTask {
 public:
  BackgroundTask() = default;
  // Waits for a started task, whose exception is then dropped. No Wait may
  // still be running.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts `work` on a new thread. When no thread can be had, the first
  // Wait runs it instead, so the work is never lost. Call at most once.
  void Start(std::function<void()> work);

  // Returns once the work has run: at once when it already has, after
  // running it here when it was never started on a thread (or not started
  // at all, then nothing runs). Rethrows what the work threw, on every call.
  // Callable from any thread, also concurrently.
  void Wait();

 private:
  std::mutex mutex_;            // serialises Wait; Start comes before any Wait
  std::function<void()> work_;  // not yet run, for Wait
  std::thread thread_;
  std::exception_ptr failure_;
  bool done_ = false;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_BACKGROUND_TASK_H_
