/*
 * Test doubles for the fetcher's UI delegate and progress observer; each one guards its state with
 * its own lock, so tests can read it while the fetcher calls in from other threads.
 */
#include "desktop/windows/installer/package_fetcher/fake_package_fetcher_observer.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"

void FakeUIDelegate::set_answer(uint32_t answer) {
  base::AutoLock lock(lock_);
  answer_ = answer;
}

int FakeUIDelegate::requests() const {
  base::AutoLock lock(lock_);
  return requests_;
}

// Counts the request and reads the answer under the lock, then posts the reply outside it; the
// request's UI callback is never run, and the requester gets the answer only when its reply runner
// runs the task.
void FakeUIDelegate::RunUICallbackAndPostReply(UICallbackRequest request) {
  uint32_t answer;
  {
    base::AutoLock lock(lock_);
    ++requests_;
    answer = answer_;
  }
  request.reply_runner->PostTask(FROM_HERE, base::BindOnce(std::move(request.reply), answer));
}

std::vector<FakeProgressObserver::Call> FakeProgressObserver::calls() const {
  base::AutoLock lock(lock_);
  return calls_;
}

int FakeProgressObserver::CountOf(Call::Kind kind) const {
  base::AutoLock lock(lock_);
  int count = 0;
  // Each match adds 1, since a true comparison converts to 1.
  for (const Call& call : calls_) count += call.kind == kind;
  return count;
}

void FakeProgressObserver::SetTotalProgress(int total) { Add(Call::TOTAL, total); }

void FakeProgressObserver::SetCurrentProgress(int current) { Add(Call::CURRENT, current); }

void FakeProgressObserver::NotifyStalled() { Add(Call::STALLED, 0); }

void FakeProgressObserver::NotifyStatusChanged(int status) { Add(Call::STATUS, status); }

void FakeProgressObserver::Add(Call::Kind kind, int value) {
  base::AutoLock lock(lock_);
  // Stores the calling thread's ID so tests can check which thread each notification came on.
  calls_.push_back({kind, value, ::GetCurrentThreadId()});
}
