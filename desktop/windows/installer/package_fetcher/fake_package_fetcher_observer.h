#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_FAKE_PACKAGE_FETCHER_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_FAKE_PACKAGE_FETCHER_OBSERVER_H_

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/synchronization/lock.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"

// Answers every UI request with a fixed result, without running its UI callback (no dialog in
// tests), by posting the reply as a real delegate does. Callable from any thread.
class FakeUIDelegate : public PackageFetcherUIDelegate {
 public:
  explicit FakeUIDelegate(uint32_t answer = ERROR_CANCELLED) : answer_(answer) {}

  void set_answer(uint32_t answer);
  int requests() const;

  void RunUICallbackAndPostReply(UICallbackRequest request) override;

 private:
  mutable base::Lock lock_;
  uint32_t answer_;
  int requests_ = 0;
};

// Records what it is told and on which thread. Callable from any thread.
class FakeProgressObserver : public PackageFetcherObserver {
 public:
  struct Call {
    enum Kind { TOTAL, CURRENT, STALLED, STATUS } kind;
    int value;
    DWORD thread_id;
  };

  std::vector<Call> calls() const;
  int CountOf(Call::Kind kind) const;

  void SetTotalProgress(int total) override;
  void SetCurrentProgress(int current) override;
  void NotifyStalled() override;
  void NotifyStatusChanged(int status) override;

 private:
  void Add(Call::Kind kind, int value);

  mutable base::Lock lock_;
  std::vector<Call> calls_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_FAKE_PACKAGE_FETCHER_OBSERVER_H_
