#ifndef TAVIOIME_PROTOCOL_SHARED_MUTEX_H_
#define TAVIOIME_PROTOCOL_SHARED_MUTEX_H_

// A reader-writer lock for std::shared_lock and std::unique_lock.
//
// On Windows it is the system's slim reader/writer lock. The C++ library's
// std::shared_mutex there sits on the mingw-w64 threads library's rwlock,
// which is set up lazily on first use, and that set-up races: several
// threads taking a new lock at once can get an error back, which
// std::shared_mutex does not check, so the caller goes on without the lock.
// It also deadlocks: readers and writers starting together on new locks,
// as in this lock's test, hang within seconds under Wine. Here because this
// folder is the base that every module builds on.

#ifdef _WIN32
#include <windows.h>
#else
#include <shared_mutex>
#endif

namespace TavioIME {

#ifdef _WIN32
class SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  [[nodiscard]] bool try_lock() { return TryAcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

  void lock_shared() { AcquireSRWLockShared(&lock_); }
  [[nodiscard]] bool try_lock_shared() {
    return TryAcquireSRWLockShared(&lock_);
  }
  void unlock_shared() { ReleaseSRWLockShared(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using SharedMutex = std::shared_mutex;
#endif

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_SHARED_MUTEX_H_
