/*
 * Tests ObjectWatcher with real signals and with the races around stopping. The fixture gives each
 * test a single-thread task executor, which supplies the current task runner the watcher needs,
 * and a RecordingDelegate that counts its calls, records the object and thread, and quits a run
 * loop when one is set. Child processes and events supply the signals. ObjectWatcherTestPeer, a
 * friend of the watcher, reads a watch's wait parameter and calls DoneWaiting from another thread,
 * playing a wait thread that calls in after the watch stopped.
 */
#include "base/win/object_watcher.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/start_process.h"
#include "gtest/gtest.h"

namespace base {
namespace win {

// Plays the system's wait thread calling in late, after UnregisterWaitEx has returned.
class ObjectWatcherTestPeer {
 public:
  // Must be read before StopWatching, because Reset sets wait_param_ back to null.
  static void* WaitParameter(const ObjectWatcher& watcher) { return watcher.wait_param_; }
  static void CallAsTheWaitThread(void* param) {
    // The call comes from a separate thread, which is joined, so any task Notify posts is already
    // queued before the test drains its loop.
    std::thread([param] { ObjectWatcher::DoneWaiting(param, FALSE); }).join();
  }
};

namespace {

class RecordingDelegate : public ObjectWatcher::Delegate {
 public:
  void OnObjectSignaled(HANDLE object) override {
    ++calls;
    last_object = object;
    // Lets tests check that the delegate runs on the thread that started watching, not on a pool
    // thread.
    thread = ::GetCurrentThreadId();
    // Set only by tests that run a loop until the first call; the other tests drain with
    // RunUntilIdle.
    if (quit)
      quit.Run();
  }

  int calls = 0;
  HANDLE last_object = nullptr;
  DWORD thread = 0;
  RepeatingClosure quit;
};

class ObjectWatcherTest : public testing::Test {
 protected:
  // Starts a hidden child with a sleep-ms switch; its process handle becomes signaled when the
  // child exits.
  Process LaunchSleeper(int sleep_ms) {
    FilePath exe_dir;
    EXPECT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
    CommandLine command_line(exe_dir.Append(L"base_test_echo_args.exe"));
    command_line.AppendSwitchASCII("sleep-ms", std::to_string(sleep_ms));
    LaunchOptions options;
    options.start_hidden = true;
    return base::test::StartProcess(command_line, options);
  }

  // Provides the current SequencedTaskRunner that StartWatchingInternal CHECKs for.
  SingleThreadTaskExecutor executor_;
  RecordingDelegate delegate_;
};

TEST_F(ObjectWatcherTest, FiresOnTheWatchingThreadWhenAChildProcessEnds) {
  Process child = LaunchSleeper(200);
  ASSERT_TRUE(child.IsValid());
  ObjectWatcher watcher;
  ASSERT_TRUE(watcher.StartWatchingOnce(child.Handle(), &delegate_));
  EXPECT_TRUE(watcher.IsWatching());
  EXPECT_EQ(child.Handle(), watcher.GetWatchedObject());
  RunLoop run_loop;
  delegate_.quit = run_loop.QuitClosure();
  run_loop.Run();
  EXPECT_EQ(1, delegate_.calls);
  EXPECT_EQ(child.Handle(), delegate_.last_object);
  EXPECT_EQ(::GetCurrentThreadId(), delegate_.thread);
  // A once-watch has stopped before the delegate runs, because Signal calls StopWatching first.
  EXPECT_FALSE(watcher.IsWatching());
}

TEST_F(ObjectWatcherTest, NeverFiresAfterStopWatchingOrDestruction) {
  Process child = LaunchSleeper(200);
  ASSERT_TRUE(child.IsValid());
  ObjectWatcher watcher;
  ASSERT_TRUE(watcher.StartWatchingOnce(child.Handle(), &delegate_));
  EXPECT_TRUE(watcher.StopWatching());
  // wait_object_ was cleared by the first call, so there is nothing left to stop.
  EXPECT_FALSE(watcher.StopWatching());
  ASSERT_TRUE(child.WaitForExit(nullptr));

  // Signaled before stopping: the notification may already be queued and must be dropped.
  HANDLE signaled = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // A manual-reset event created signaled lets the wait thread post at once; the stop and the
  // destruction below must drop that post through Remove and weak-pointer invalidation.
  ASSERT_TRUE(watcher.StartWatchingOnce(signaled, &delegate_));
  watcher.StopWatching();
  {
    ObjectWatcher destroyed_watcher;
    ASSERT_TRUE(destroyed_watcher.StartWatchingMultipleTimes(signaled, &delegate_));
  }
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, delegate_.calls);
  ::CloseHandle(signaled);
}

// Stopping races the system's wait thread, which may have seen the signal already: many times
// over, on several threads at once, at a varying distance from the start, the stop neither crashes
// nor lets the delegate run.
TEST(ObjectWatcherRaceTest, StoppingJustAfterTheSignalIsSafe) {
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&calls] {
      SingleThreadTaskExecutor executor;
      RecordingDelegate delegate;
      // Stays signaled, so every watch started in the loop fires at once.
      const HANDLE signaled = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
      for (int i = 0; i < 2000; ++i) {
        ObjectWatcher watcher;
        if (!watcher.StartWatchingOnce(signaled, &delegate))
          break;
        // The spin count is (i % 64) * 64, from 0 up to 4032; for example, i = 65 gives 64 spins.
        // This varies how long after the start the stop lands.
        for (int spin = 0; spin < i % 64 * 64; ++spin)
          ::YieldProcessor();
        watcher.StopWatching();
      }
      RunLoop().RunUntilIdle();
      calls += delegate.calls;
      ::CloseHandle(signaled);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, calls.load());
}

// A wait callback that the system delivers after the watch stopped (the watcher gone, or watching
// something else at the same address) posts nothing and reaches no delegate.
TEST_F(ObjectWatcherTest, ALateCallFromTheWaitThreadIsHarmless) {
  enum class After { kStopped, kDestroyed, kWatchingAgain };
  const struct {
    const char* name;
    After after;
  } cases[] = {
      {"stopped", After::kStopped},
      {"destroyed", After::kDestroyed},
      {"watching again", After::kWatchingAgain},
  };
  const HANDLE never_signaled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (const auto& [name, after] : cases) {
    SCOPED_TRACE(name);
    RecordingDelegate first_delegate;
    RecordingDelegate second_delegate;
    auto watcher = std::make_unique<ObjectWatcher>();
    ASSERT_TRUE(watcher->StartWatchingOnce(never_signaled, &first_delegate));
    void* const late_param = ObjectWatcherTestPeer::WaitParameter(*watcher);
    watcher->StopWatching();
    // Once the watcher is freed, its number is no longer listed, so Notify finds nothing to post.
    if (after == After::kDestroyed)
      watcher.reset();
    if (after == After::kWatchingAgain) {
      // Add hands out the next number, so late_param names no listed watch even though the watcher
      // is watching again.
      ASSERT_TRUE(watcher->StartWatchingOnce(never_signaled, &second_delegate));
    }
    ObjectWatcherTestPeer::CallAsTheWaitThread(late_param);
    RunLoop().RunUntilIdle();
    EXPECT_EQ(0, first_delegate.calls);
    EXPECT_EQ(0, second_delegate.calls);
  }
  ::CloseHandle(never_signaled);
}

TEST_F(ObjectWatcherTest, MultipleTimesFiresForEverySignal) {
  // An auto-reset event wakes one wait and then resets, so each SetEvent gives exactly one call; a
  // manual-reset event would fire over and over.
  HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ObjectWatcher watcher;
  ASSERT_TRUE(watcher.StartWatchingMultipleTimes(event, &delegate_));
  for (int i = 1; i <= 3; ++i) {
    RunLoop run_loop;
    delegate_.quit = run_loop.QuitClosure();
    ::SetEvent(event);
    run_loop.Run();
    EXPECT_EQ(i, delegate_.calls);
    // A multiple-times watch stays registered after each call.
    EXPECT_TRUE(watcher.IsWatching());
  }
  watcher.StopWatching();
  ::CloseHandle(event);
}

}  // namespace
}  // namespace win
}  // namespace base
