/*
 * Checks BackgroundTask from outside with real threads and no mocks. Most cases hand Start a
 * lambda that records into locals by reference, call Wait or let the task go out of scope, and
 * then read those locals. The join inside Wait or the destructor makes the plain, non-atomic ones
 * readable afterwards. Futures hold the work back where a case depends on order.
 */
#include "service/host/background_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TavioIME {
namespace {

// Long enough never to pass on a working machine; the cases only wait
// this long when the task is broken.
constexpr std::chrono::seconds kNever(60);

TEST(BackgroundTaskTest, RunsOnItsOwnThreadWhileTheStarterGoesOn) {
  BackgroundTask task;
  std::promise<void> starter_went_on;
  std::shared_future<void> went_on = starter_went_on.get_future().share();
  std::thread::id ran_on;
  bool saw_starter = false;
  task.Start([&] {
    ran_on = std::this_thread::get_id();
    saw_starter = went_on.wait_for(kNever) == std::future_status::ready;
  });
  // Start has returned although the work waits for this.
  starter_went_on.set_value();
  task.Wait();
  EXPECT_TRUE(saw_starter);
  // Tells a real thread from the fallback in which Wait runs the work itself: there saw_starter
  // would be true as well, but the two ids would be equal.
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(BackgroundTaskTest, WaitReturnsOnceTheWorkHasRunAndRunsItOnce) {
  BackgroundTask task;
  int runs = 0;
  task.Start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++runs;
  });
  task.Wait();
  EXPECT_EQ(runs, 1);  // written by the task's thread, read after Wait
  task.Wait();
  EXPECT_EQ(runs, 1);
}

TEST(BackgroundTaskTest, WaitWithoutStartRunsNothing) {
  BackgroundTask task;
  task.Wait();
  task.Wait();
}

TEST(BackgroundTaskTest, TheWorksExceptionComesOutOfEveryWait) {
  BackgroundTask task;
  task.Start([] { throw std::runtime_error("warm-up failed"); });
  // The first round joins the thread and rethrows; the second finds done_ set and rethrows the
  // stored failure_.
  for (int call = 0; call < 2; ++call) {
    try {
      task.Wait();
      ADD_FAILURE() << "Wait returned normally";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "warm-up failed");
    }
  }
}

TEST(BackgroundTaskTest, ConcurrentWaitersAllReturnAfterTheWork) {
  BackgroundTask task;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  task.Start([&] {
    (void)released.wait_for(kNever);
    finished = true;
  });
  std::atomic<int> saw_finished{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      task.Wait();
      if (finished) ++saw_finished;
    });
  }
  // Released only after all four waiters were created, so some can already be blocked in Wait
  // while the work is unfinished.
  release.set_value();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(saw_finished.load(), 4);
}

TEST(BackgroundTaskTest, DestructionWaitsForAStartedTaskThatNobodyAwaited) {
  std::atomic<bool> finished{false};
  {
    // The inner scope destroys the task before the check, while `finished` outlives the thread
    // that writes it.
    BackgroundTask task;
    task.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

TEST(BackgroundTaskTest, DestructionDropsTheExceptionOfATaskNobodyAwaited) {
  BackgroundTask task;
  task.Start([] { throw std::runtime_error("nobody asks"); });
}

}  // namespace
}  // namespace TavioIME
