#include "service/host/background_task.h"

#include <system_error>
#include <utility>

namespace TavioIME {

BackgroundTask::~BackgroundTask() {
  // Without the lock: no Wait runs any more, and a lock held by a thread
  // that the end of the process has already killed would never come free.
  if (thread_.joinable()) thread_.join();
}

void BackgroundTask::Start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  try {
    // The thread writes failure_ only; Wait reads it after the join.
    thread_ = std::thread([this, work] {
      try {
        work();
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    work_ = std::move(work);
  }
}

void BackgroundTask::Wait() {
  std::lock_guard lock(mutex_);
  if (!done_) {
    if (thread_.joinable()) {
      thread_.join();
    } else if (work_) {
      try {
        work_();
      } catch (...) {
        failure_ = std::current_exception();
      }
      work_ = nullptr;
    }
    done_ = true;
  }
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace TavioIME
