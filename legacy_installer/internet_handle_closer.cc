#include "legacy_installer/internet_handle_closer.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace brenlo {

namespace {

struct HandlesToClose {
  InternetFunctions* internet;
  const void* owner;
  HINTERNET handles[3];  // request, connection, session
};

void CloseInOrder(const HandlesToClose& work) {
  for (HINTERNET handle : work.handles) {
    if (handle) work.internet->internet_close_handle(handle);
  }
}

decltype(&::CreateThread) g_create_thread = nullptr;

// The handles waiting to be closed and the threads that close them. A busy server that answers
// every retry with an endless body would otherwise get a thread, and a connection that reads the
// body, per retry. Never destroyed: its threads may outlive the module's statics at the process's
// end.
class ClosingQueue {
 public:
  ClosingQueue() { ::InitializeCriticalSection(&lock_); }
  ClosingQueue(const ClosingQueue&) = delete;
  ClosingQueue& operator=(const ClosingQueue&) = delete;

  static ClosingQueue& Get();

  int threads() {
    Lock lock(this);
    return threads_;
  }

  void Add(const HandlesToClose& work) {
    {
      Lock lock(this);
      queue_.push_back(work);
      if (threads_ >= kMaxClosingThreads) return;
      // Counted from here on, so that no other caller takes the place meanwhile.
      ++threads_;
    }
    if (StartThread()) return;
    {
      Lock lock(this);
      // Every closing thread counted takes the queue again before it leaves, so one of them takes
      // these handles: the dialog does not wait for them.
      if (threads_ > 1) {
        --threads_;
        return;
      }
    }
    // No closing thread runs: this one stands in for the one that could not be started.
    CloseQueued();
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

  // The next handles for a closing thread that has closed |done| (null at its start), into |next|;
  // false when there are none, and the thread then leaves the count under the same lock as the
  // check, so that no handles added meanwhile are left behind. A closing thread takes only handles
  // of an owner that no other one is closing: the one that is takes them after its own.
  bool Take(const HandlesToClose* done, HandlesToClose* next) {
    Lock lock(this);
    if (done) busy_owners_.erase(std::find(busy_owners_.begin(), busy_owners_.end(), done->owner));
    auto found = std::find_if(queue_.begin(), queue_.end(), [this](const HandlesToClose& work) {
      return std::find(busy_owners_.begin(), busy_owners_.end(), work.owner) == busy_owners_.end();
    });
    if (found == queue_.end()) {
      --threads_;
      return false;
    }
    *next = *found;
    queue_.erase(found);
    busy_owners_.push_back(next->owner);
    return true;
  }

  // What a closing thread counted in |threads_| does.
  void CloseQueued() {
    HandlesToClose work;
    const HandlesToClose* done = nullptr;
    while (Take(done, &work)) {
      CloseInOrder(work);
      done = &work;
    }
  }

  bool StartThread() {
    // This module stays loaded until the thread has left its code.
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(&ThreadMain), &module)) {
      return false;
    }
    const auto create_thread = g_create_thread ? g_create_thread : &::CreateThread;
    // A small stack: closing needs little.
    HANDLE thread = create_thread(nullptr, 64 * 1024, &ThreadMain, module,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
      ::FreeLibrary(module);
      return false;
    }
    ::CloseHandle(thread);
    return true;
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

// Made when the module is loaded (no lock guards a first use on two threads at once).
ClosingQueue* const g_queue = new ClosingQueue;

ClosingQueue& ClosingQueue::Get() { return *g_queue; }

}  // namespace

void CloseInternetHandlesAside(InternetFunctions* internet, const void* owner, HINTERNET request,
                               HINTERNET connection, HINTERNET session) {
  if (!internet || (!request && !connection && !session)) return;
  const HandlesToClose work = {internet, owner, {request, connection, session}};
  // A handle passes its callback on to the handles made from it: each one is silenced.
  for (HINTERNET handle : work.handles) {
    if (handle) internet->internet_set_status_callback(handle, nullptr);
  }
  ClosingQueue::Get().Add(work);
}

void SetClosingThreadCreatorForTesting(decltype(&::CreateThread) create_thread) {
  g_create_thread = create_thread;
}

int ClosingThreadsForTesting() { return ClosingQueue::Get().threads(); }

}  // namespace brenlo
