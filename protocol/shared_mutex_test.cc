#include "protocol/shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace TavioIME {
namespace {

// Readers and writers start together on locks that nobody has used yet
// (where a lazily set-up lock went wrong), and each checks that nobody
// else holds the lock in a way that excludes it.
TEST(SharedMutexTest, WritersExcludeEveryoneOnNewLocksToo) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 8;
  std::atomic<int> violations{0};
  for (int round = 0; round < kRounds; ++round) {
    auto mutex = std::make_unique<SharedMutex>();
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) {
          if ((t + i) % 4 == 0) {
            std::unique_lock lock(*mutex);
            if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
            std::this_thread::yield();
            writers.fetch_sub(1);
          } else {
            std::shared_lock lock(*mutex);
            readers.fetch_add(1);
            if (writers.load() != 0) ++violations;
            std::this_thread::yield();
            readers.fetch_sub(1);
          }
        }
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(violations.load(), 0);
}

TEST(SharedMutexTest, ReadersShareAndTryLockRespectsHolders) {
  SharedMutex mutex;
  {
    std::shared_lock first(mutex);
    EXPECT_TRUE(mutex.try_lock_shared());
    mutex.unlock_shared();
    EXPECT_FALSE(mutex.try_lock());
  }
  {
    std::unique_lock writer(mutex);
    EXPECT_FALSE(mutex.try_lock_shared());
  }
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace TavioIME
