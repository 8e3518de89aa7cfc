#include "desktop/windows/installer/package_fetcher/wininet_handle_closer.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "base/logging.h"

namespace {

struct HandlesToClose {
  const void* owner;
  HINTERNET handles[3];  // request, connection, session
};

void CloseInOrder(const HandlesToClose& work) {
  const WininetFunctions* wininet = WininetFunctions::Get();
  for (HINTERNET handle : work.handles) {
    if (handle) wininet->internet_close_handle(handle);
  }
}

decltype(&::CreateThread) g_create_thread = nullptr;

// The handles waiting to be closed and the threads that close them. A server that answers every
// retry with an endless body would otherwise get a thread (and a reading connection) per retry.
// Never destroyed: its threads may outlive the process's statics.
class ClosingQueue {
 public:
  static ClosingQueue& Get() {
    static ClosingQueue* queue = new ClosingQueue;
    return *queue;
  }

  void Add(const HandlesToClose& work) {
    {
      Lock lock(this);
      queue_.push_back(work);
      if (threads_ >= kMaxWininetClosingThreads) return;
      // Counted from here on, so that no other caller takes the place meanwhile.
      ++threads_;
    }
    if (StartThread()) return;
    const DWORD error = ::GetLastError();
    {
      Lock lock(this);
      // Every closing thread counted takes the queue again before it leaves, so one of them takes
      // these handles: the owner thread does not wait for them.
      if (threads_ > 1) {
        --threads_;
        return;
      }
    }
    // No closing thread runs: this one stands in for the one that could not be started.
    ::SetLastError(error);
    PLOG(WARNING) << "Closing the WinINet handles on this thread";
    CloseQueued();
  }

  int threads() {
    Lock lock(this);
    return threads_;
  }

 private:
  class Lock {
   public:
    explicit Lock(ClosingQueue* queue) : queue_(queue) { ::EnterCriticalSection(&queue_->lock_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { ::LeaveCriticalSection(&queue_->lock_); }

   private:
    ClosingQueue* const queue_;
  };

  ClosingQueue() { ::InitializeCriticalSection(&lock_); }

  // The next handles for a closing thread that has closed |done| (null at its start), or null when
  // there are none (the thread then leaves the count, under the same lock as the check, so that no
  // handles added meanwhile are left behind). A closing thread takes only handles of an owner that
  // no other thread is closing: the thread that is takes them after its own.
  HandlesToClose* Take(const HandlesToClose* done) {
    Lock lock(this);
    if (done) busy_owners_.erase(std::find(busy_owners_.begin(), busy_owners_.end(), done->owner));
    auto next = std::find_if(queue_.begin(), queue_.end(), [this](const HandlesToClose& work) {
      return std::find(busy_owners_.begin(), busy_owners_.end(), work.owner) == busy_owners_.end();
    });
    if (next == queue_.end()) {
      --threads_;
      return nullptr;
    }
    auto* work = new HandlesToClose(*next);
    queue_.erase(next);
    busy_owners_.push_back(work->owner);
    return work;
  }

  bool StartThread() {
    // This module stays loaded until the thread has left its code.
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(&ThreadMain), &module)) {
      return false;
    }
    const auto create_thread = g_create_thread ? g_create_thread : &::CreateThread;
    // A small stack: closing needs little, and several may wait at once.
    HANDLE thread = create_thread(nullptr, 64 * 1024, &ThreadMain, module,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
      ::FreeLibrary(module);
      return false;
    }
    ::CloseHandle(thread);
    return true;
  }

  // What a closing thread does, counted in |threads_|.
  void CloseQueued() {
    std::unique_ptr<HandlesToClose> done;
    while (HandlesToClose* work = Take(done.get())) {
      CloseInOrder(*work);
      done.reset(work);
    }
  }

  static DWORD WINAPI ThreadMain(void* module) {
    Get().CloseQueued();
    ::FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    return 0;
  }

  CRITICAL_SECTION lock_;
  std::deque<HandlesToClose> queue_;
  // The owners whose handles a closing thread is closing now.
  std::vector<const void*> busy_owners_;
  // The closing threads, and a caller that stands in for one.
  int threads_ = 0;
};

}  // namespace

void CloseWininetHandlesAside(const void* owner, HINTERNET request, HINTERNET connection,
                              HINTERNET session) {
  if (!request && !connection && !session) return;
  ClosingQueue::Get().Add(HandlesToClose{owner, {request, connection, session}});
}

void SetWininetClosingThreadCreatorForTesting(decltype(&::CreateThread) create_thread) {
  g_create_thread = create_thread;
}

int WininetClosingThreadsForTesting() { return ClosingQueue::Get().threads(); }
